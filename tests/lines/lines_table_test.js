// Fails when the table "Bad files and what it says" in doc/lines.md is not, row for row, the one that the file of
// what each line means gives, so that the table and the page's sentences never drift apart.
"use strict";

const fs = require("fs");
const path = require("path");
const { readBlocks, linesTableRows } = require(path.join(__dirname, "..", "..", "web", "what-it-says.js"));

const [linesFile, tableFile] = process.argv.slice(2);
const expected = linesTableRows(readBlocks(linesFile));
const table = fs.readFileSync(tableFile, "utf8").split("\n");
const heading = table.indexOf("# Bad files and what it says");
if (heading < 0) {
    console.error(`${tableFile} has no heading "Bad files and what it says"`);
    process.exit(1);
}
const header = table.findIndex((line, index) => index > heading && line.startsWith("| Message |"));
const rows = [];
for (let index = header + 2; index < table.length && table[index].startsWith("|"); ++index)
    rows.push(table[index]);
for (let index = 0; index < Math.max(rows.length, expected.length); ++index) {
    if (rows[index] !== expected[index]) {
        console.error(`row ${index + 1} of the table in ${tableFile} differs from ${linesFile}:\n` +
            `table:      ${rows[index] === undefined ? "(none)" : rows[index]}\n` +
            `lines file: ${expected[index] === undefined ? "(none)" : expected[index]}`);
        process.exit(1);
    }
}
console.log(`the table in ${tableFile} is the ${expected.length} rows of ${linesFile}`);
