// Fails when the README's table "Bad files and what it says" is not, row for row, the one that the file of what
// each line means gives, so that the README and the page's sentences never drift apart.
"use strict";

const fs = require("fs");
const { readBlocks, readmeRows } = require("../what-it-says");

const [linesFile, readmeFile] = process.argv.slice(2);
const expected = readmeRows(readBlocks(linesFile));
const readme = fs.readFileSync(readmeFile, "utf8").split("\n");
const heading = readme.indexOf("## Bad files and what it says");
if (heading < 0) {
    console.error(`${readmeFile} has no section "Bad files and what it says"`);
    process.exit(1);
}
const header = readme.findIndex((line, index) => index > heading && line.startsWith("| Message |"));
const rows = [];
for (let index = header + 2; index < readme.length && readme[index].startsWith("|"); ++index)
    rows.push(readme[index]);
for (let index = 0; index < Math.max(rows.length, expected.length); ++index) {
    if (rows[index] !== expected[index]) {
        console.error(`row ${index + 1} of the README's table differs from ${linesFile}:\n` +
            `README:     ${rows[index] === undefined ? "(none)" : rows[index]}\n` +
            `lines file: ${expected[index] === undefined ? "(none)" : expected[index]}`);
        process.exit(1);
    }
}
console.log(`the README's table is the ${expected.length} rows of ${linesFile}`);
