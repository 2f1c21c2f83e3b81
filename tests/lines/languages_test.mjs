// The page's languages: `keys` fails where a language's file beside the lines file lacks a sentence that English
// has, has one that English lacks, keeps other values, counts or code than English's sentence does, gives a count
// other forms than its language's plural categories, or does not say at its top how it was checked; `planted` shows
// that each of those faults is seen, in a copy of the files with the fault planted.
import fs from "fs";
import os from "os";
import path from "path";
import { createRequire } from "module";
import { fileURLToPath } from "url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const { readBlocks, pageTexts, readLanguage, languageFiles } = require(path.join(here, "..", "..", "web",
    "what-it-says.js"));
const { sentenceFrame, sentenceParts } = await import(path.join(here, "..", "..", "web", "page", "sentence.js"));

function languageFaults(english, tag, file) {
    const faults = [];
    let texts;
    try {
        Intl.getCanonicalLocales(tag);
        texts = readLanguage(file);
    } catch (error) {
        return [`${file}: ${error.message}`];
    }
    if (!fs.readFileSync(file, "utf8").startsWith("#"))
        faults.push(`${file} does not say at its top, in comments, how it was checked`);
    const categories = new Intl.PluralRules(tag).resolvedOptions().pluralCategories.slice().sort().join(" ");
    for (const table of ["kinds", "notes"]) {
        const what = table === "kinds" ? "kind" : "note";
        for (const name of Object.keys(english[table])) {
            if (!(name in texts[table]))
                faults.push(`${file} lacks the ${what} ${name}`);
        }
        for (const [name, sentence] of Object.entries(texts[table])) {
            if (!(name in english[table])) {
                faults.push(`${file} has the ${what} ${name}, which English lacks`);
                continue;
            }
            try {
                const frame = sentenceFrame(sentence);
                const englishFrame = sentenceFrame(english[table][name]);
                if (frame !== englishFrame)
                    faults.push(`${file}, ${what} ${name}: keeps ${frame} where English keeps ${englishFrame}`);
                for (const part of sentenceParts(sentence).filter((one) => one.count !== undefined)) {
                    const forms = Object.keys(part.forms).sort().join(" ");
                    if (forms !== categories)
                        faults.push(`${file}, ${what} ${name}: the count ${part.count} has the forms ${forms} ` +
                            `where ${tag} counts by ${categories}`);
                }
            } catch (error) {
                faults.push(`${file}, ${what} ${name}: ${error.message}`);
            }
        }
    }
    return faults;
}

function check(linesFile) {
    const english = pageTexts(readBlocks(linesFile));
    const files = languageFiles(linesFile);
    const faults = files.flatMap(({ tag, path: file }) => languageFaults(english, tag, file));
    return { faults, files };
}

function keys(linesFile) {
    const { faults, files } = check(linesFile);
    return { faults, done: `the ${files.length} languages (${files.map((file) => file.tag).join(", ")}) have ` +
        "each sentence of English, keeping its values, counts and code, and no other" };
}

// Each plant changes the first language's file and names a word of the fault it must give.
const plants = [
    ["a missing sentence", (text) => text.replace(/^note: saveAs\npage: .*\n/m, ""), "lacks the note saveAs"],
    ["an extra sentence", (text) => text + "\nnote: notInEnglish\npage: x\n", "notInEnglish, which English lacks"],
    ["a changed value", (text) => text.replace(/\{name\}/, "{nome}"), "keeps"],
    ["a dropped value", (text) => text.replace(/^(note: saveAs\npage: .*?)\s*\{name\}/m, "$1"), "keeps"],
    ["changed code", (text) => text.replace(/`cp -X/, "`cp -x"), "keeps"],
    ["a count's forms", (text) => text.replace(/\|other=/, "|otherwise="), "count"],
    ["no header", (text) => text.replace(/^(#.*\n)+/, ""), "how it was checked"],
];

function planted(linesFile) {
    const faults = [];
    const first = languageFiles(linesFile)[0];
    if (!first)
        return { faults: ["there is no language's file to plant faults in"], done: "" };
    const source = fs.readFileSync(first.path, "utf8");
    for (const [what, plant, expected] of plants) {
        const folder = fs.mkdtempSync(path.join(os.tmpdir(), "languages-test-"));
        try {
            const copy = path.join(folder, path.basename(linesFile));
            fs.copyFileSync(linesFile, copy);
            const changed = plant(source);
            if (changed === source) {
                faults.push(`the plant of ${what} changed nothing in ${first.path}`);
                continue;
            }
            fs.writeFileSync(path.join(folder, path.basename(first.path)), changed);
            const found = check(copy).faults;
            if (!found.some((fault) => fault.includes(expected)))
                faults.push(`${what} planted in ${first.tag} was not seen as "${expected}": ${found.join("; ")}`);
        } finally {
            fs.rmSync(folder, { recursive: true, force: true });
        }
    }
    if (check(linesFile).faults.length > 0)
        faults.push("the files themselves have faults, so the plants show nothing");
    return { faults, done: `each of the ${plants.length} planted faults is seen` };
}

const [mode, linesFile] = process.argv.slice(2);
const checks = { keys, planted };
if (!(mode in checks) || !linesFile) {
    console.error("usage: languages_test.mjs keys|planted LINES-FILE");
    process.exit(2);
}
const { faults, done } = checks[mode](linesFile);
if (faults.length > 0) {
    console.error(faults.join("\n"));
    process.exit(1);
}
console.log(done);
