#!/usr/bin/env node
// Writes the page's seam with the core: a JavaScript module of the core's enums and constants that the page speaks
// in, read from the core's own headers, so that the page names each by its name and holds none of their numbers;
// and a C++ file of the same values as assertions, which the page's core compiles, so that a value read wrong fails
// the build.
"use strict";

const fs = require("fs");
const path = require("path");

function usage() {
    console.error("usage: make-seam.js --out JS --check CPP HEADER:NAME[,NAME...]...");
    process.exit(2);
}

const args = process.argv.slice(2);
if (args[0] !== "--out" || args[2] !== "--check" || args.length < 5)
    usage();
const out = args[1];
const check = args[3];
const wanted = args.slice(4).map((arg) => {
    const at = arg.lastIndexOf(":");
    if (at <= 0)
        usage();
    return { header: arg.slice(0, at), names: arg.slice(at + 1).split(",") };
});

// The header's text without its comments, which may hold words that look like declarations.
function code(header) {
    return fs.readFileSync(header, "utf8").replace(/\/\*[\s\S]*?\*\//g, " ").replace(/\/\/.*$/gm, "");
}

// The enumerators of an enum class and their values, counted on from the last one given as a literal.
function enumerators(header, body, name) {
    let next = 0;
    const values = {};
    for (const part of body.split(",").map((text) => text.trim()).filter((text) => text !== "")) {
        const match = /^([A-Za-z_]\w*)(?:\s*=\s*(\d+|0[xX][0-9a-fA-F]+))?$/.exec(part);
        if (!match)
            throw new Error(`${header}: the enumerator "${part}" of ${name} is not a name with at most a number`);
        if (match[2] !== undefined)
            next = Number(match[2]);
        values[match[1]] = next++;
    }
    return values;
}

// Works out an integral constant from integer literals, the header's constants before it and + - * / << >> ( ).
function constantValue(header, expression, known, name) {
    const replaced = expression.replace(/\b[A-Za-z_]\w*\b/g, (word) => {
        if (!(word in known))
            throw new Error(`${header}: ${name} is worked out from ${word}, which is no constant of the header`);
        return `(${known[word]})`;
    }).replace(/\b(\d+|0[xX][0-9a-fA-F]+)[uUlL]*\b/g, "$1");
    if (!/^[\d\sxXa-fA-F+\-*/()<>]*$/.test(replaced))
        throw new Error(`${header}: ${name} = ${expression} is no sum or product of integers`);
    const value = Function(`"use strict"; return (${replaced});`)();
    if (!Number.isSafeInteger(value))
        throw new Error(`${header}: ${name} is no integer that JavaScript holds exactly`);
    return value;
}

const lines = [];
const assertions = [];
for (const { header, names } of wanted) {
    const text = code(header);
    const known = {};
    for (const match of text.matchAll(/constexpr\s+(?:std::)?\w+\s+([A-Za-z_]\w*)\s*=\s*([^;{]+);/g)) {
        try {
            known[match[1]] = constantValue(header, match[2].trim(), known, match[1]);
        } catch (error) {
            // Only a constant the page asks for must be one this script can work out.
        }
    }
    for (const name of names) {
        const declared = new RegExp(`enum\\s+class\\s+${name}\\s*(?::[\\w:\\s]+)?\\{([^}]*)\\}`).exec(text);
        if (declared) {
            const values = enumerators(header, declared[1], name);
            lines.push(`export const ${name} = Object.freeze(${JSON.stringify(values).replace(/"(\w+)":/g, "$1: ")
                .replace(/,/g, ", ")});`);
            for (const [enumerator, value] of Object.entries(values))
                assertions.push(`static_assert(static_cast<long long>(${name}::${enumerator}) == ${value});`);
        } else if (name in known) {
            lines.push(`export const ${name} = ${known[name]};`);
            assertions.push(`static_assert(${name} == ${known[name]});`);
        } else {
            throw new Error(`${header} declares no enum class and no integral constant ${name} that can be read`);
        }
    }
}

const headers = [...new Set(wanted.map(({ header }) => path.basename(header)))].join(", ");
const seam = "// The core's enums and constants that the page speaks in, written by make-seam.js from the core's\n" +
    `// headers ${headers}.\n` +
    lines.join("\n") + "\n";
const includes = [...new Set(wanted.map(({ header }) => `#include "${path.basename(header)}"`))];
const asserted = "// The values that make-seam.js wrote into the page's seam with the core, which the core's own headers\n" +
    "// must give them.\n" + includes.join("\n") + "\n\n" + assertions.join("\n") + "\n";

for (const [file, text] of [[out, seam], [check, asserted]]) {
    const partial = file + ".partial";
    fs.writeFileSync(partial, text);
    fs.renameSync(partial, file);
}
