// The page's words: `plain` fails where a sentence the page can show its reader (each page sentence and note of the
// lines file, and the text of the page's markup) uses a word kept from them; `one-table` fails where a module of the
// page words a sentence of its own, which belongs in the lines file instead.
"use strict";

const fs = require("fs");
const path = require("path");
const { readBlocks, allPageSentences } = require(path.join(__dirname, "..", "..", "web", "what-it-says.js"));

// Words of the trade that mean nothing to someone who has never seen a console; the tool's own lines, which the
// page shows folded under a heading that says what they are, keep them.
const barred = [/\bimages?\b/i, /\bGUIDs?\b/, /\bstored names?\b/i, /\b[KMG]iB\b/];

// The text a reader of the markup sees: its elements' text and the names and descriptions its controls are given,
// not the style, the script or the comments.
function markupText(html) {
    const attributes = [...html.matchAll(/\b(?:aria-label|title|alt|placeholder)="([^"]*)"/g)].map((match) => match[1]);
    const text = html.replace(/<!--[\s\S]*?-->/g, " ").replace(/<(style|script)>[\s\S]*?<\/\1>/g, " ")
        .replace(/<[^>]+>/g, " ").replace(/\s+/g, " ");
    return [...text.split(/(?<=[.!?:])\s+/), ...attributes];
}

function plain(linesFile, markupFile) {
    const said = [...allPageSentences(readBlocks(linesFile)).map((found) => ({ where: `${linesFile}, ${found.where}`,
        text: found.text })), ...markupText(fs.readFileSync(markupFile, "utf8")).map((text) => ({ where: markupFile,
        text }))];
    const faults = said.flatMap(({ where, text }) => barred.filter((word) => word.test(text))
        .map((word) => `${where}: "${text}" uses ${word}`));
    return { faults, done: `the ${said.length} sentences of the page use none of the words kept from its readers` };
}

// The string and template literals of a module, its comments and regular expressions left out: a reader that knows
// enough of JavaScript's tokens for the page's own modules.
function literals(source) {
    const found = [];
    let at = 0;
    let line = 1;
    let lastToken = "";
    while (at < source.length) {
        const c = source[at];
        if (c === "\n")
            ++line;
        if (c === "/" && source[at + 1] === "/") {
            at = source.indexOf("\n", at);
            at = at < 0 ? source.length : at;
            continue;
        }
        if (c === "/" && source[at + 1] === "*") {
            const end = source.indexOf("*/", at + 2);
            line += (source.slice(at, end).match(/\n/g) || []).length;
            at = end + 2;
            continue;
        }
        if (c === "/" && /[(,=:[!&|?{};]$|^$|return$/.test(lastToken)) {
            // A regular expression: up to its closing slash outside a class.
            let inClass = false;
            for (++at; at < source.length && !(source[at] === "/" && !inClass); ++at) {
                if (source[at] === "\\")
                    ++at;
                else if (source[at] === "[")
                    inClass = true;
                else if (source[at] === "]")
                    inClass = false;
            }
            ++at;
            lastToken = "regexp";
            continue;
        }
        if (c === "\"" || c === "'" || c === "`") {
            let text = "";
            const startLine = line;
            for (++at; at < source.length && source[at] !== c; ++at) {
                if (source[at] === "\\") {
                    text += source[at] + source[at + 1];
                    ++at;
                } else if (c === "`" && source[at] === "$" && source[at + 1] === "{") {
                    // A placeholder stands for one word.
                    let depth = 0;
                    for (; at < source.length; ++at) {
                        if (source[at] === "{")
                            ++depth;
                        else if (source[at] === "}" && --depth === 0)
                            break;
                    }
                    text += "x";
                } else {
                    if (source[at] === "\n")
                        ++line;
                    text += source[at];
                }
            }
            ++at;
            found.push({ line: startLine, text });
            lastToken = "string";
            continue;
        }
        if (!/\s/.test(c))
            lastToken = /[A-Za-z0-9_$]/.test(c) ? (lastToken + c).slice(-6) : c;
        ++at;
    }
    return found;
}

// A literal of three words or more is a sentence; fewer are a control's label, a name or a code. Each of the
// lines file's notes is named by some module, and a note a module names by its literal name is in the lines file.
function oneTable(moduleFolder, linesFile, markupFile) {
    const faults = [];
    const notes = new Set(readBlocks(linesFile).filter((block) => block.note).map((block) => block.note));
    // The markup names the notes its elements say; the language control names each language by its note.
    const named = new Set(["languageName", ...[...fs.readFileSync(markupFile, "utf8")
        .matchAll(/\bdata-say(?:-label)?="([A-Za-z]+)"/g)].map((match) => match[1])]);
    const modules = fs.readdirSync(moduleFolder).filter((name) => name.endsWith(".js"));
    for (const name of modules) {
        const source = fs.readFileSync(path.join(moduleFolder, name), "utf8");
        for (const { line, text } of literals(source)) {
            named.add(text);
            if (text.split(/\s+/).filter((word) => /[A-Za-z]/.test(word)).length >= 3)
                faults.push(`${path.join(moduleFolder, name)}:${line} words a sentence of its own: "${text}"; put ` +
                    "it into doc/what-it-says.txt as a note, or as the page sentence of its line");
        }
        for (const [, note] of source.matchAll(/\bnote\("([A-Za-z]+)"/g)) {
            if (!notes.has(note))
                faults.push(`${path.join(moduleFolder, name)} says the note ${note}, which ${linesFile} lacks`);
        }
        for (const [, note] of source.matchAll(/\bpageNotes\.([A-Za-z]+)/g)) {
            named.add(note);
            if (!notes.has(note))
                faults.push(`${path.join(moduleFolder, name)} says the note ${note}, which ${linesFile} lacks`);
        }
    }
    for (const note of notes) {
        if (!named.has(note))
            faults.push(`${linesFile} has the note ${note}, which no module of ${moduleFolder} says`);
    }
    return { faults, done: `no module of the ${modules.length} in ${moduleFolder} words a sentence of its own, and ` +
        `each of the ${notes.size} notes is said` };
}

const [mode, ...args] = process.argv.slice(2);
const checks = { plain, "one-table": oneTable };
if (!(mode in checks)) {
    console.error("usage: page_words_test.js plain LINES-FILE PAGE-HTML | " +
        "one-table PAGE-MODULES-FOLDER LINES-FILE PAGE-HTML");
    process.exit(2);
}
const { faults, done } = checks[mode](...args);
if (faults.length > 0) {
    console.error(faults.join("\n"));
    process.exit(1);
}
console.log(done);
