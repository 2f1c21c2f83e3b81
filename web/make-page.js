#!/usr/bin/env node
// Puts the page together as one self-contained file: the markup, the style, and one script that holds the core
// (WebAssembly inside its JavaScript) and the page's own modules, joined by the bundler into one classic script, with
// a Content-Security-Policy that allows exactly that style and that script, by their hashes, and nothing from
// anywhere else.
"use strict";

const crypto = require("crypto");
const esbuild = require("esbuild");
const fs = require("fs");
const path = require("path");
const { readBlocks, pageSentences, pageNotes, pageTexts, readLanguage, languageFiles } = require("./what-it-says");

function usage() {
    console.error("usage: make-page.js --template HTML --style CSS --core JS --seam JS --entry JS --lines TXT " +
        "--version VERSION --out HTML");
    process.exit(2);
}

const options = {};
for (let i = 2; i < process.argv.length; i += 2) {
    if (!process.argv[i].startsWith("--") || i + 1 >= process.argv.length)
        usage();
    options[process.argv[i].slice(2)] = process.argv[i + 1];
}
for (const name of ["template", "style", "core", "seam", "entry", "lines", "version", "out"]) {
    if (!(name in options))
        usage();
}

const read = (file) => fs.readFileSync(file, "utf8");
const style = read(options.style);
// The modules that the build makes, which the page's own import by name: the core (emscripten's module, which
// exports its factory), the seam of the core's enums and constants, and the page's sentence and mark for each kind
// of line with the page's own notes, written from the lines file.
const blocks = readBlocks(options.lines);
// Each kind's mark and fold and each note's mark come from the English alone; the words of every language, English
// first, by kind and note name, go into data blocks of the page, which only the language it speaks reads (the
// script, which its worker is made from as well, holds only each language's name). The languages' own files hold
// their sentences only.
const marksOnly = (table) => Object.fromEntries(Object.entries(table).map(([name, { page, ...rest }]) => [name, rest]));
const english = pageTexts(blocks);
const languages = { en: english };
for (const { tag, path: file } of languageFiles(options.lines))
    languages[tag] = readLanguage(file);
const generated = {
    "page-core": read(options.core),
    "core-seam": read(options.seam),
    "line-sentences": `// Written from ${path.basename(options.lines)} and the files of its languages.\n` +
        `export const cardSentences = ${JSON.stringify(marksOnly(pageSentences(blocks)))};\n` +
        `export const pageNotes = ${JSON.stringify(marksOnly(pageNotes(blocks)))};\n` +
        `export const languageNames = ${JSON.stringify(Object.fromEntries(Object.entries(languages)
            .map(([tag, texts]) => [tag, texts.notes.languageName])))};\n` +
        `export const version = ${JSON.stringify(options.version)};\n`,
};
const generatedModules = {
    name: "generated",
    setup(build) {
        build.onResolve({ filter: /^[a-z-]+$/ }, (args) => {
            if (!(args.path in generated))
                return { errors: [{ text: `no module of the build is named ${args.path}` }] };
            return { path: args.path, namespace: "generated" };
        });
        build.onLoad({ filter: /.*/, namespace: "generated" }, (args) => ({ contents: generated[args.path],
            loader: "js" }));
    },
};

// One classic script, so that the worker the page makes from its own text holds the core as well: a module script
// has no document.currentScript. Paths in it are those below this folder, the same wherever the tree is.
async function bundle() {
    const built = await esbuild.build({
        entryPoints: [path.resolve(options.entry)],
        absWorkingDir: __dirname,
        bundle: true,
        format: "iife",
        platform: "browser",
        charset: "utf8",
        legalComments: "none",
        write: false,
        logLevel: "silent",
        plugins: [generatedModules],
    });
    return "\n" + built.outputFiles[0].text;
}

const escaped = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;");

// The markup of an English note as the page shows it before its script runs (and without one).
function noteMarkup(name, parts) {
    if (!(name in english.notes))
        throw new Error(`the template names the note ${name}, which ${options.lines} lacks`);
    return parts(english.notes[name]).map((part) => part.text !== undefined ? escaped(part.text)
        : part.code !== undefined ? `<code>${escaped(part.code)}</code>`
        : part.button !== undefined ? `<b>${escaped(part.button)}</b>`
        : part.value === "version" ? escaped(options.version) : null).map((markup) => {
        if (markup === null)
            throw new Error(`the note ${name} has a value the markup cannot fill`);
        return markup;
    }).join("");
}

// The template with each element that names a note given its English words, and each accessible name its English.
let englishWords = null;

function assemble(script) {
    // Text that would end its element early, or open a comment inside it, would change what the page holds.
    for (const [what, text, end] of [["style", style, "</style"], ["script", script, "</script"]]) {
        if (text.toLowerCase().includes(end) || text.includes("<!--"))
            throw new Error(`the ${what} holds ${end} or <!--`);
    }

    const hash = (text) => "'sha256-" + crypto.createHash("sha256").update(text, "utf8").digest("base64") + "'";
    // Workers made from the page's own text come from blob: URLs; nothing else may be loaded, fetched or sent.
    const policy = [
        "default-src 'none'",
        `script-src ${hash(script)} 'wasm-unsafe-eval'`,
        "worker-src blob:",
        `style-src ${hash(style)}`,
        "img-src 'none'",
        "connect-src 'none'",
        "base-uri 'none'",
        "form-action 'none'",
    ].join("; ");

    // The words of each language as JSON that no "<" in it can end its element.
    const words = Object.entries(languages).map(([tag, texts]) => `<script type="application/json" ` +
        `id="words-${tag}">${JSON.stringify(texts).replace(/</g, "\\u003c")}</script>`).join("\n");
    const values = { CSP: policy, VERSION: options.version, STYLE: style, SCRIPT: script, WORDS: words };
    const page = englishWords(read(options.template)).replace(/@([A-Z]+)@/g, (whole, name) => {
        if (!(name in values))
            throw new Error(`the template names an unknown value ${whole}`);
        return values[name];
    });

    const partial = options.out + ".partial";
    fs.writeFileSync(partial, page);
    fs.renameSync(partial, options.out);
}

import(path.join(__dirname, "page", "sentence.js")).then(({ sentenceParts }) => {
    englishWords = (template) => template
        .replace(/<([a-z0-9]+)([^<>]*) data-say="([A-Za-z]+)"([^<>]*)><\/\1>/g, (whole, tag, before, name, after) =>
            `<${tag}${before} data-say="${name}"${after}>${noteMarkup(name, sentenceParts)}</${tag}>`)
        .replace(/ data-say-label="([A-Za-z]+)"/g, (whole, name) =>
            ` aria-label="${noteMarkup(name, sentenceParts)}"${whole}`);
    const unfilled = /<[a-z0-9]+[^<>]* data-say="([A-Za-z]+)"[^<>]*><\//.exec(englishWords(read(options.template)));
    if (unfilled)
        throw new Error(`the element of the note ${unfilled[1]} is not of the form <tag data-say="name"></tag>`);
    return bundle();
}).then(assemble).catch((error) => {
    console.error(`make-page.js: ${error.message}`);
    process.exit(1);
});
