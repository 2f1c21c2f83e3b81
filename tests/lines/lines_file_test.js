// Fails when the lines file and the core's table of lines do not join: a block that names a kind the core does not
// have or one that another block names, a kind of the core with no block, or a block whose line is not what the
// core says for its kind.
"use strict";

const childProcess = require("child_process");
const path = require("path");
const { readBlocks } = require(path.join(__dirname, "..", "..", "web", "what-it-says.js"));

const [linesFile, samples] = process.argv.slice(2);
const said = new Map();
for (const row of childProcess.execFileSync(samples, { encoding: "utf8" }).split("\n")) {
    if (row === "")
        continue;
    const tab = row.indexOf("\t");
    said.set(tab < 0 ? row : row.slice(0, tab), tab < 0 ? null : row.slice(tab + 1));
}
// The page's own notes are blocks of their own, of no kind of the core's.
const blocks = readBlocks(linesFile).filter((block) => block.kind);
const faults = [];
blocks.forEach((block, index) => {
    if (!said.has(block.kind))
        faults.push(`${linesFile} names the kind ${block.kind}, which the core does not have`);
    else if (blocks.findIndex((found) => found.kind === block.kind) < index)
        faults.push(`${linesFile} has two blocks of the kind ${block.kind}`);
});
for (const [kind, line] of said) {
    const block = blocks.find((found) => found.kind === kind);
    if (line === null)
        faults.push(`no sample in tests/lines/report_line_samples.cpp says a line of the kind ${kind}`);
    else if (!block)
        faults.push(`the kind ${kind} has no block in ${linesFile}; the core says it as:\n    \`${line}\``);
    else if (block.line !== `\`${line}\``)
        faults.push(`the block of ${kind} gives the line\n    ${block.line}\nbut the core says\n    \`${line}\``);
}
if (faults.length > 0) {
    console.error(faults.join("\n"));
    process.exit(1);
}
console.log(`the ${blocks.length} blocks of ${linesFile} are the core's ${said.size} kinds of line`);
