// Reads doc/what-it-says.txt, the one source of what each line of the tool means and of what the page says: the rows
// of the table in doc/lines.md, the page's sentence for each card and the page's own notes are all made from its
// blocks; and the files of the page's other languages beside it (what-it-says.TAG.txt), each sentence in the same
// block format under the same kind or note.
"use strict";

const fs = require("fs");
const pathModule = require("path");

const fields = ["line", "kind", "meaning", "file", "page", "mark", "fold", "note"];

// How a card is marked: a copy can be saved, nothing is to be done, or something is wrong.
const marks = ["ready", "nothing", "problem"];

// The file's blocks, in order, each an object of its fields (of those given); throws, naming the line, on anything
// else.
function fieldBlocks(path, fields) {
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
    return blocks;
}

// The lines file's blocks, each checked to be one of a line or of a note.
function readBlocks(path) {
    const blocks = fieldBlocks(path, fields);
    for (const [index, found] of blocks.entries()) {
        const what = JSON.stringify(found);
        if ("note" in found && blocks.findIndex((other) => other.note === found.note) < index)
            throw new Error(`${path}: two notes are named ${found.note}`);
        if ("note" in found) {
            if (!found.page || Object.keys(found).some((field) => !["note", "page", "mark"].includes(field)))
                throw new Error(`${path}: a note has its page field, a mark at most, and nothing else: ${what}`);
        } else if (!found.line || !found.kind) {
            throw new Error(`${path}: a block lacks its line or its kind: ${what}`);
        } else if (("meaning" in found) !== ("file" in found)) {
            throw new Error(`${path}: the block of ${found.line} has one of meaning and file without the other`);
        } else if (("page" in found) !== ("mark" in found)) {
            throw new Error(`${path}: the block of ${found.line} has one of page and mark without the other`);
        }
        if ("fold" in found && (found.fold !== "yes" || !found.page))
            throw new Error(`${path}: fold is "yes" where given, and only with page: ${what}`);
        if ("mark" in found && !marks.includes(found.mark))
            throw new Error(`${path}: the mark of ${what} is none of ${marks.join(", ")}`);
    }
    return blocks;
}

// The rows of the table "Bad files and what it says" in doc/lines.md, as its Markdown has them.
function linesTableRows(blocks) {
    return blocks.filter((block) => "meaning" in block)
        .map((block) => `| ${block.line} | ${block.meaning} | ${block.file} |`);
}

// The page's sentence for a card, with its mark, for each kind of line that has one.
function pageSentences(blocks) {
    return Object.fromEntries(blocks.filter((block) => block.kind && block.page)
        .map((block) => [block.kind, { page: block.page, mark: block.mark, fold: block.fold === "yes" }]));
}

// The page's own notes by their names, each with its words and its mark where it has one.
function pageNotes(blocks) {
    return Object.fromEntries(blocks.filter((block) => block.note)
        .map((block) => [block.note, { page: block.page, mark: block.mark || null }]));
}

// Every sentence of the page that this file holds, each with where it is.
function allPageSentences(blocks) {
    return blocks.filter((block) => block.page).map((block) => ({ where: block.kind || block.note, text: block.page }));
}

// What the page says in one language: each kind's page sentence and each note's words, by name.
function pageTexts(blocks) {
    return {
        kinds: Object.fromEntries(blocks.filter((block) => block.kind && block.page)
            .map((block) => [block.kind, block.page])),
        notes: Object.fromEntries(blocks.filter((block) => block.note).map((block) => [block.note, block.page])),
    };
}

// The file of one of the page's other languages: a kind or a note and its page field in each block, nothing else.
function readLanguage(path) {
    const blocks = fieldBlocks(path, ["kind", "note", "page"]);
    for (const found of blocks) {
        if (("kind" in found) === ("note" in found) || !("page" in found))
            throw new Error(`${path}: a block has a kind or a note, and its page: ${JSON.stringify(found)}`);
    }
    const texts = pageTexts(blocks);
    for (const [what, names] of [["kind", blocks.map((block) => block.kind).filter(Boolean)],
        ["note", blocks.map((block) => block.note).filter(Boolean)]]) {
        const twice = names.find((name, index) => names.indexOf(name) < index);
        if (twice)
            throw new Error(`${path}: two blocks are of the ${what} ${twice}`);
    }
    return texts;
}

// The page's other languages, each file beside the lines file named what-it-says.TAG.txt by its language tag, in the
// order of their tags.
function languageFiles(linesFile) {
    const folder = pathModule.dirname(linesFile);
    const stem = pathModule.basename(linesFile, ".txt");
    return fs.readdirSync(folder).map((name) => new RegExp(`^${stem}\\.([A-Za-z]{2,3}(?:-[A-Za-z0-9]{2,8})*)\\.txt$`)
        .exec(name)).filter(Boolean).map((match) => ({ tag: match[1], path: pathModule.join(folder, match[0]) }))
        .sort((a, b) => a.tag.localeCompare(b.tag, "en"));
}

module.exports = { readBlocks, linesTableRows, pageSentences, pageNotes, allPageSentences, pageTexts, readLanguage,
    languageFiles };
