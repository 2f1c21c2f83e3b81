#!/usr/bin/env node
// Puts the page together as one self-contained file: the markup, the style, and one script that holds the core
// (WebAssembly inside its JavaScript) and the page's own code, with a Content-Security-Policy that allows exactly
// that style and that script, by their hashes, and nothing from anywhere else.
"use strict";

const crypto = require("crypto");
const fs = require("fs");
const { readBlocks, pageSentences, standsFor } = require("./what-it-says");

function usage() {
    console.error("usage: make-page.js --template HTML --style CSS --core JS --scripts JS[,JS...] --lines TXT " +
        "--version VERSION --out HTML");
    process.exit(2);
}

const options = {};
for (let i = 2; i < process.argv.length; i += 2) {
    if (!process.argv[i].startsWith("--") || i + 1 >= process.argv.length)
        usage();
    options[process.argv[i].slice(2)] = process.argv[i + 1];
}
for (const name of ["template", "style", "core", "scripts", "lines", "version", "out"]) {
    if (!(name in options))
        usage();
}

const read = (path) => fs.readFileSync(path, "utf8");
const style = read(options.style);
// One script, so that the worker the page makes from its own text holds the core as well: the core, the page's
// sentence for each kind of line, and the page's own parts in the order given, the wiring that starts it last.
const blocks = readBlocks(options.lines);
const sentences = "// The page's sentence under each kind of line, and the kinds whose sentences a line's own stands\n" +
    "// in for, written from " + options.lines.split("/").pop() + ".\nconst lineExplanations = " +
    JSON.stringify(pageSentences(blocks), null, 1) + ";\nconst lineStandsFor = " +
    JSON.stringify(standsFor(blocks), null, 1) + ";\n";
const parts = options.scripts.split(",").map(read);
const script = "\n(function () {\n" + read(options.core) + "\n" + sentences + parts.join("\n") + "})();\n";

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

const values = { CSP: policy, VERSION: options.version, STYLE: style, SCRIPT: script };
const page = read(options.template).replace(/@([A-Z]+)@/g, (whole, name) => {
    if (!(name in values))
        throw new Error(`the template names an unknown value ${whole}`);
    return values[name];
});

const partial = options.out + ".partial";
fs.writeFileSync(partial, page);
fs.renameSync(partial, options.out);
