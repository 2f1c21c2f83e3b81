// Reads doc/what-it-says.txt, the one source of what each line of the tool means: the rows of the table in
// doc/lines.md and the page's sentences are both made from its blocks.
"use strict";

const fs = require("fs");

const fields = ["line", "kind", "meaning", "file", "page", "stands"];

// The file's blocks, in order, each an object of its fields; throws, naming the line, on anything else.
function readBlocks(path) {
    const blocks = [];
    let block = null;
    let last = null;
    fs.readFileSync(path, "utf8").split("\n").forEach((text, index) => {
        const where = `${path}:${index + 1}`;
        if (text.startsWith("#"))
            return;
        if (text.trim() === "") {
            block = null;
            last = null;
            return;
        }
        if (text.startsWith("    ")) {
            if (!last)
                throw new Error(`${where}: a continued line follows no field`);
            block[last] += " " + text.trim();
            return;
        }
        const match = /^([a-z]+): (.*)$/.exec(text);
        if (!match || !fields.includes(match[1]))
            throw new Error(`${where}: expected one of the fields ${fields.join(", ")}`);
        if (!block) {
            block = {};
            blocks.push(block);
        }
        if (match[1] in block)
            throw new Error(`${where}: ${match[1]} given twice in one block`);
        block[match[1]] = match[2];
        last = match[1];
    });
    for (const found of blocks) {
        if (!found.line || !found.kind)
            throw new Error(`${path}: a block lacks its line or its kind: ${JSON.stringify(found)}`);
        if (("meaning" in found) !== ("file" in found))
            throw new Error(`${path}: the block of ${found.line} has one of meaning and file without the other`);
    }
    return blocks;
}

// The rows of the table "Bad files and what it says" in doc/lines.md, as its Markdown has them.
function linesTableRows(blocks) {
    return blocks.filter((block) => "meaning" in block)
        .map((block) => `| ${block.line} | ${block.meaning} | ${block.file} |`);
}

// The page's sentence for each kind of line that has one.
function pageSentences(blocks) {
    return Object.fromEntries(blocks.filter((block) => block.page).map((block) => [block.kind, block.page]));
}

// For each kind of line that stands for the file as a whole, the kinds of the lines before it whose sentences its own
// sentence takes the place of.
function standsFor(blocks) {
    return Object.fromEntries(blocks.filter((block) => block.stands).map((block) => [block.kind,
        block.stands.split(" ")]));
}

module.exports = { readBlocks, linesTableRows, pageSentences, standsFor };
