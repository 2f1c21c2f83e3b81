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
const { readBlocks, pageSentences, pageNotes } = require("./what-it-says");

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
const generated = {
    "page-core": read(options.core),
    "core-seam": read(options.seam),
    "line-sentences": `// Written from ${path.basename(options.lines)}.\n` +
        `export const cardSentences = ${JSON.stringify(pageSentences(blocks), null, 1)};\n` +
        `export const pageNotes = ${JSON.stringify(pageNotes(blocks), null, 1)};\n`,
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

    const values = { CSP: policy, VERSION: options.version, STYLE: style, SCRIPT: script };
    const page = read(options.template).replace(/@([A-Z]+)@/g, (whole, name) => {
        if (!(name in values))
            throw new Error(`the template names an unknown value ${whole}`);
        return values[name];
    });

    const partial = options.out + ".partial";
    fs.writeFileSync(partial, page);
    fs.renameSync(partial, options.out);
}

bundle().then(assemble).catch((error) => {
    console.error(`make-page.js: ${error.message}`);
    process.exit(1);
});
