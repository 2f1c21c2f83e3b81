// Cases of make-seam.js on headers written here: what it reads as the core's enums and constants, and what it
// refuses rather than guess, each case run on its own by name.
"use strict";

const assert = require("assert");
const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { pathToFileURL } = require("url");

const script = path.join(__dirname, "..", "make-seam.js");

// Runs make-seam.js on a header of the given text for the given names: the seam's exports and the assertions'
// text, or the error it printed.
async function seamOf(header, names) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "corvantelis-seam-"));
    try {
        fs.writeFileSync(path.join(folder, "core.h"), header);
        const out = path.join(folder, "seam.mjs");
        const check = path.join(folder, "check.cpp");
        const run = childProcess.spawnSync(process.execPath, [script, "--out", out, "--check", check,
            `${path.join(folder, "core.h")}:${names.join(",")}`], { encoding: "utf8" });
        if (run.status !== 0)
            return { error: run.stderr };
        const seam = await import(pathToFileURL(out).href);
        return { seam: { ...seam }, check: fs.readFileSync(check, "utf8") };
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
}

const cases = {
    async enums_count_on_from_the_last_value_given() {
        const { seam, check } = await seamOf(`
            // enum class Decoy { no, such };
            enum class Step { more, loaded, failed };
            enum class Code : unsigned char {
                first,   /* then, } */
                tenth = 10,
                eleventh,
                big = 0x20,
            };`, ["Step", "Code"]);
        assert.deepStrictEqual(seam, { Step: { more: 0, loaded: 1, failed: 2 },
            Code: { first: 0, tenth: 10, eleventh: 11, big: 32 } });
        assert.ok(Object.isFrozen(seam.Step));
        assert.ok(check.includes("static_assert(static_cast<long long>(Code::eleventh) == 11);"), check);
    },
    async constants_are_worked_out_from_the_headers_own() {
        const { seam, check } = await seamOf(`
            constexpr std::size_t recordLength = 22;
            constexpr std::size_t locatorLength = 20u;
            constexpr std::size_t fieldMaxLength = 0xFFFF;
            constexpr std::size_t searchLength = locatorLength + recordLength + fieldMaxLength;
            constexpr std::size_t chunk = 1 << 20;
            constexpr std::size_t capacity = 4 * (chunk - 1) + 1;
            constexpr char words[] = "not = 1;";`, ["searchLength", "capacity"]);
        assert.deepStrictEqual(seam, { searchLength: 65577, capacity: 4 * ((1 << 20) - 1) + 1 });
        assert.ok(check.includes("static_assert(searchLength == 65577);"), check);
    },
    async a_name_the_header_does_not_declare_is_refused() {
        const { error } = await seamOf("enum class Step { more };\nconstexpr int known = 1;", ["Step", "Missing"]);
        assert.match(error, /declares no enum class and no integral constant Missing/);
    },
    async a_value_it_cannot_work_out_is_refused() {
        for (const [header, name, words] of [
            ["enum class Step { more = other + 1 };", "Step", /the enumerator "more = other \+ 1" of Step/],
            ["constexpr int size = elsewhere * 2;", "size", /declares no enum class and no integral constant size/],
            ["constexpr int text = sizeof(long);", "text", /declares no enum class and no integral constant text/],
        ]) {
            const { error } = await seamOf(header, [name]);
            assert.match(error || "", words, header);
        }
    },
};

const [which] = process.argv.slice(2);
if (which === "--list") {
    console.log(Object.keys(cases).join("\n"));
} else if (!(which in cases)) {
    console.error(`usage: seam_test.js CASE | --list\ncases: ${Object.keys(cases).join(" ")}`);
    process.exit(2);
} else {
    cases[which]().then(() => console.log(`seam.${which}: passed`), (error) => {
        console.error(`seam.${which}: FAILED\n${error.stack || error}`);
        process.exit(1);
    });
}
