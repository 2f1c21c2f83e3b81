// The page's cases in three browser engines, one per test: `node page_test.js ENGINE.CASE` runs one, `--list`
// names them all. The shared cases run in Chromium, Firefox and WebKit; those that need the DevTools protocol or
// showDirectoryPicker run in Chromium alone. Every case watches what the engine lets it see of the page's requests
// and breaches of its policy, and fails on any but the document's own load.
"use strict";

const assert = require("assert");
const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");
const { pathToFileURL } = require("url");

const {
    waitLimit, sleep, until, engineMissing, freshFolder, startPuppeteer, startWebKit, endProgram, PuppeteerTab,
    WebKitTab, Watch, recordViolations, serve, catchChromiumDownloads, catchFolderDownloads, makeFirefoxProfile,
} = require("./browser");
const { readBlocks, pageSentences, pageNotes, allPageSentences, pageTexts, readLanguage, languageFiles } =
    require("../what-it-says");

// A whole case, start to end, is stopped after this; ctest's own limit for it is longer.
const caseLimit = 200000;

// The exit status of a case that cannot run on this machine, which ctest counts as skipped.
const skipped = 77;

// What a case throws when something it needs is missing here; it skips, or fails where every case must run.
class CannotRun extends Error {}

function setting(name) {
    const value = process.env[name];
    if (!value)
        throw new Error(`${name} is not set; the page tests run through ctest in the web build`);
    return value;
}

function generated(...args) {
    return JSON.parse(childProcess.execFileSync(process.execPath, [setting("CORVANTELIS_CASES"), ...args],
        { encoding: "utf8", timeout: waitLimit }));
}

// The end-to-end suite's table of capsules: the same bytes, the same expected lines.
function capsuleCases() {
    return generated().map((c) => ({ ...c, bytes: Buffer.from(c.bytes, "hex") }));
}

// The end-to-end suite's usual image storing each name.
function namedImages(...names) {
    const images = generated("--images", ...names);
    return Object.fromEntries(Object.entries(images).map(([name, hex]) => [name, Buffer.from(hex, "hex")]));
}

// The page's sentence for a card, by the kind of its line, from the file the page's build writes them from.
function sentences() {
    return pageSentences(readBlocks(setting("CORVANTELIS_LINES")));
}

// The page's own notes by their names, from the same file.
function notes() {
    return pageNotes(readBlocks(setting("CORVANTELIS_LINES")));
}

// Writes each file (name to bytes) into a folder of its own below folder, so that names may repeat; the paths.
function writeFiles(folder, files) {
    return files.map(([name, bytes], index) => {
        const file = path.join(folder, `file-${index}`, name);
        fs.mkdirSync(path.dirname(file), { recursive: true });
        fs.writeFileSync(file, bytes);
        return file;
    });
}

function sparseFile(folder, name, start, size) {
    const file = path.join(folder, name);
    fs.writeFileSync(file, start);
    fs.truncateSync(file, size);
    return file;
}

// The grammar of the page's sentences, from its module, which imports nothing.
const sentenceGrammar = import(pathToFileURL(path.join(__dirname, "..", "page", "sentence.js")).href);

// The page's words in each of its languages, English first, by kind and note, from the files its build reads.
function languageTexts() {
    const lines = setting("CORVANTELIS_LINES");
    return { en: pageTexts(readBlocks(lines)),
        ...Object.fromEntries(languageFiles(lines).map(({ tag, path: file }) => [tag, readLanguage(file)])) };
}

// The page's own order of the cards, from its module, which imports nothing.
const pageOrder = import(pathToFileURL(path.join(__dirname, "..", "page", "order.js")).href);

// The kind the core must give a line: that of the block in the lines file whose line it is, with the sample names
// X.CAP, x.cap and N standing for any name; "unknown" where no block has its words. A "===>" line is that of a
// refused name where a line after it says the name is not valid, whatever the name.
function kindOfLine(blocks) {
    const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    const sampleName = /(?<![A-Za-z0-9.])(?:X\.CAP|x\.cap|N)(?![A-Za-z0-9])/;
    const patterns = blocks.filter((block) => block.line).map((block) => ({
        kind: block.kind,
        words: new RegExp("^" + block.line.slice(1, -1).split(sampleName).map(escape).join(".*") + "$"),
    }));
    const kindOf = (line) => (patterns.find((pattern) => pattern.words.test(line)) || { kind: "unknown" }).kind;
    const refusals = ["notApplicable", "programOrSettings", "notCapsuleStoredName"];
    return (line, index, lines) => {
        const kind = kindOf(line);
        if (kind !== "storedName" && kind !== "refusedStoredName")
            return kind;
        return lines.slice(index + 1).some((later) => refusals.includes(kindOf(later))) ? "refusedStoredName"
            : "storedName";
    };
}

// Zips made as a user gets them, by zip and by Python's zipfile, with the end-to-end suite's images inside; and
// zips changed by hand where no tool makes them: a declared size over 4 GiB, an entry that inflates past its size,
// a cut-off one. Each zip's name says what it holds.
function makeZips(folder, images) {
    const work = path.join(folder, "zip-files");
    fs.mkdirSync(path.join(work, "Downloads", "BIOS", "nested"), { recursive: true });
    fs.writeFileSync(path.join(work, "Downloads", "BIOS", "nested", "X.CAP"), images["ZIPPED.CAP"]);
    fs.writeFileSync(path.join(work, "Downloads", "BIOS", "notes.txt"), "read me\n");
    fs.writeFileSync(path.join(work, "SECRET.CAP"), images["SECRET.CAP"]);
    fs.writeFileSync(path.join(work, "notes.txt"), "read me\n");
    const zip = (...args) => childProcess.execFileSync("zip", ["-q", "-X", ...args], { cwd: work, timeout: waitLimit });
    zip("-r", "../deflated.zip", "Downloads");
    zip("-r", "-0", "../stored.zip", "Downloads");
    zip("-r", "-fz", "../zip64.zip", "Downloads");
    zip("-P", "password", "../encrypted.zip", "SECRET.CAP");
    zip("../no-capsule.zip", "notes.txt");
    const script = `
import sys, zipfile
folder, image = sys.argv[1], bytes.fromhex(sys.argv[2])
def write(name, method, force=False):
    with zipfile.ZipFile(folder + "/" + name, "w", allowZip64=True) as archive:
        info = zipfile.ZipInfo("BIOS/Y.CAP")
        info.compress_type = method
        with archive.open(info, "w", force_zip64=force) as entry:
            entry.write(image)
write("python-deflated.zip", zipfile.ZIP_DEFLATED)
write("python-stored.zip", zipfile.ZIP_STORED)
write("python-zip64.zip", zipfile.ZIP_DEFLATED, force=True)
write("python-bzip2.zip", zipfile.ZIP_BZIP2)
# A deflated entry whose zip64 fields declare 5 GiB, written field by field since no tool declares a size it lacks.
import struct, zlib
packer = zlib.compressobj(wbits=-15)
packed = packer.compress(image) + packer.flush()
name = b"BIOS/Y.CAP"
sizes = struct.pack("<HHQQ", 1, 16, 5 << 30, len(packed))
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, 0, 0, zlib.crc32(image), 0xFFFFFFFF, 0xFFFFFFFF,
                    len(name), len(sizes)) + name + sizes
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 8, 0, 0, zlib.crc32(image), 0xFFFFFFFF,
                      0xFFFFFFFF, len(name), len(sizes), 0, 0, 0, 0, 0) + name + sizes
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(packed), 0)
open(folder + "/python-over-4-GiB.zip", "wb").write(local + packed + central + end)
data = bytearray(open(folder + "/python-deflated.zip", "rb").read())
at = data.rindex(b"PK\\x01\\x02")
data[at + 24:at + 28] = (100).to_bytes(4, "little")
open(folder + "/python-inflates-past-its-size.zip", "wb").write(data)
data = open(folder + "/deflated.zip", "rb").read()
open(folder + "/cut-off.zip", "wb").write(data[:len(data) - 30])
`;
    childProcess.execFileSync("python3", ["-c", script, folder, images["PYTHON.CAP"].toString("hex")],
        { timeout: waitLimit });
    return ["deflated.zip", "stored.zip", "encrypted.zip", "no-capsule.zip", "python-deflated.zip",
        "python-stored.zip", "python-zip64.zip", "python-bzip2.zip", "python-over-4-GiB.zip",
        "python-inflates-past-its-size.zip", "cut-off.zip", "zip64.zip"].map((name) => path.join(folder, name));
}

// Zips made on a Mac as a user gets them, by zip and by Python's zipfile with the same layout: a folder with a
// capsule that bears its stored name and a real capsule named as macOS names its own data, and under __MACOSX/
// macOS's own data about the capsule. The paths of the two zips.
function makeMacZips(folder) {
    const image = namedImages("E7C37AMS.CAP")["E7C37AMS.CAP"];
    const data = capsuleCases().find((c) => c.fileName === "._X.CAP").bytes;
    const real = namedImages("REAL.CAP")["REAL.CAP"];
    const work = path.join(folder, "mac");
    fs.mkdirSync(path.join(work, "E7C37AMS"), { recursive: true });
    fs.mkdirSync(path.join(work, "__MACOSX", "E7C37AMS"), { recursive: true });
    fs.writeFileSync(path.join(work, "E7C37AMS", "E7C37AMS.CAP"), image);
    fs.writeFileSync(path.join(work, "__MACOSX", "E7C37AMS", "._E7C37AMS.CAP"), data);
    fs.writeFileSync(path.join(work, "E7C37AMS", "._REAL.CAP"), real);
    childProcess.execFileSync("zip", ["-q", "-X", "-r", "../mac-zip.zip", "E7C37AMS", "__MACOSX"],
        { cwd: work, timeout: waitLimit });
    const script = `
import sys, zipfile
folder, image, data, real = sys.argv[1], *(bytes.fromhex(h) for h in sys.argv[2:5])
with zipfile.ZipFile(folder + "/mac-python.zip", "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("E7C37AMS/E7C37AMS.CAP", image)
    archive.writestr("E7C37AMS/._REAL.CAP", real)
    archive.writestr("__MACOSX/E7C37AMS/._E7C37AMS.CAP", data)
`;
    childProcess.execFileSync("python3", ["-c", script, folder, image.toString("hex"),
        data.toString("hex"), real.toString("hex")], { timeout: waitLimit });
    return ["mac-python.zip", "mac-zip.zip"].map((name) => path.join(folder, name));
}

// Why zips cannot be made here, or null.
function zipToolsMissing() {
    for (const tool of ["zip", "python3"]) {
        try {
            childProcess.execFileSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" });
        } catch {
            return `no ${tool} to make the zips with (scripts/install-deps installs it)`;
        }
    }
    return null;
}

// --- the page as a user meets it ---

class PageUnderTest {
    constructor(context, tab, documentUrl, watch) {
        this.context = context;
        this.tab = tab;
        this.documentUrl = documentUrl;
        this.watch = watch;
    }

    get engine() {
        return this.context.engine;
    }

    waitFor(what, test, ...args) {
        return this.tab.waitFor(what, test, ...args);
    }

    evaluate(test, ...args) {
        return this.tab.evaluate(test, ...args);
    }

    async started() {
        await this.waitFor("the page's script to start", () => !document.getElementById("ready").hidden);
    }

    // Takes the last results away, so that the next ones cannot be mistaken for them.
    async forgetResults() {
        await this.evaluate(() => document.getElementById("file-list").replaceChildren());
    }

    async choose(paths) {
        await this.forgetResults();
        await this.tab.setFiles("#file-input", paths);
    }

    async chooseFolder(folder) {
        await this.forgetResults();
        await this.tab.setFiles("#folder-input", [folder]);
    }

    // A drop of files. In Chromium a real drop from the desktop through the DevTools protocol's drag events, which
    // carries folders too; elsewhere the files, chosen through an input of the test's own so that they are the
    // browser's own files on disk, are dropped onto the page as a drag-and-drop event carrying them.
    async drop(paths) {
        await this.forgetResults();
        if (this.engine === "chromium") {
            const box = await (await this.tab.page.$("#drop-zone")).boundingBox();
            const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
            const data = { items: [], files: paths, dragOperationsMask: 1 };
            for (const type of ["dragEnter", "dragOver", "drop"])
                await this.session.send("Input.dispatchDragEvent", { type, ...at, data });
            return;
        }
        await this.evaluate(() => {
            const input = document.createElement("input");
            input.type = "file";
            input.multiple = true;
            input.id = "test-drop-source";
            document.body.append(input);
        });
        await this.tab.setFiles("#test-drop-source", paths);
        await this.evaluate((count) => new Promise((resolve, reject) => {
            const input = document.getElementById("test-drop-source");
            const deadline = Date.now() + 10000;
            const look = () => {
                if (input.files.length === count) {
                    const transfer = new DataTransfer();
                    for (const file of input.files)
                        transfer.items.add(file);
                    input.remove();
                    const zone = document.getElementById("drop-zone");
                    const options = { dataTransfer: transfer, bubbles: true, cancelable: true };
                    for (const type of ["dragenter", "dragover", "drop"])
                        zone.dispatchEvent(new DragEvent(type, options));
                    resolve();
                } else if (Date.now() > deadline) {
                    reject(new Error("the test's input never held the files"));
                } else {
                    setTimeout(look, 20);
                }
            };
            look();
        }), paths.length);
    }

    // The rows of the last choice once the page has said all it will about them.
    async results(count) {
        await this.waitFor(`${count} files to be shown`, (n) => {
            const done = document.getElementById("results").getAttribute("aria-busy") === "false";
            return done && document.querySelectorAll("#file-list > li").length === n;
        }, count);
        // The page brings the first card into view smoothly after a choice; a click meanwhile would miss.
        await this.evaluate(() => new Promise((resolve) => {
            let last = -1;
            const look = () => {
                if (window.scrollY === last)
                    return resolve();
                last = window.scrollY;
                setTimeout(look, 150);
            };
            look();
        }));
        return this.evaluate(() => Array.from(document.querySelectorAll("#file-list > li"), (row) => {
            const texts = (selector) => Array.from(row.querySelectorAll(selector), (node) => node.textContent);
            const lead = row.querySelector(".outcome");
            const tool = row.querySelector("details.tool-lines");
            return {
                heading: row.querySelector("h3") ? row.querySelector("h3").textContent : null,
                outcome: lead ? lead.textContent : null,
                mark: lead ? lead.dataset.mark : null,
                first: row.querySelector("h3") && row.querySelector("h3").nextElementSibling
                    ? row.querySelector("h3").nextElementSibling.className : null,
                lines: texts(".tool-lines .line"),
                folded: tool ? !tool.open : null,
                kinds: Array.from(row.querySelectorAll(".tool-lines .entry"), (entry) => entry.dataset.kind),
                pageLines: [...texts(".outcome .page-lines .line"), ...texts(".page-line")],
                notes: texts(".note .line"),
                save: row.querySelector("button.save") ? row.querySelector("button.save").textContent : null,
            };
        }));
    }

    // Waits until the card at index shows its file's reading under way, part of it read.
    async readingUnderWay(index) {
        await this.waitFor(`card ${index + 1} to be read`, (i) => {
            const card = document.querySelectorAll("#file-list > li")[i];
            const bar = card && card.querySelector("progress");
            return Boolean(bar && bar.isConnected && bar.value > 0 && bar.value < bar.max);
        }, index);
    }

    async clickSave(index) {
        await this.tab.clickIn("#file-list > li", index, "button.save");
    }

    // The saved copy: its name and bytes, once the browser has written all size bytes of it.
    async nextSave(size) {
        const download = await this.context.downloads.next(size);
        assert.strictEqual(download.state, "completed");
        return { name: download.name, bytes: fs.readFileSync(path.join(this.context.downloadFolder, download.name)) };
    }

    // The controls a user could see and use: every button and file input that takes up room on the screen.
    async visibleControls() {
        return this.evaluate(() => Array.from(document.querySelectorAll("button, input"))
            .filter((control) => control.getClientRects().length > 0 && control.offsetWidth > 1)
            .map((control) => control.id || control.textContent));
    }

    async visibleProblems() {
        return this.evaluate(() => Array.from(document.querySelectorAll(".problem"))
            .filter((line) => line.getClientRects().length > 0).map((line) => line.textContent.replace(/\s+/g, " ")));
    }

    // What each card says of its last saved copy.
    async savedNotes() {
        return this.evaluate(() => Array.from(document.querySelectorAll("#file-list .saved"),
            (line) => line.textContent).filter((text) => text !== ""));
    }

    // The page's notes on the last choice as a whole, above its cards.
    async choiceNotes() {
        return this.evaluate(() => Array.from(document.querySelectorAll("#choice-notes .page-line"),
            (line) => line.textContent));
    }

    // The lines of the stick's list after a copy has ended.
    async copyToStick(count) {
        await this.evaluate(() => document.getElementById("stick-list").replaceChildren());
        await this.tab.click("#copy-to-stick");
        const shown = (n) => document.querySelectorAll("#stick-list > li").length === n;
        await this.waitFor(`${count} lines about the stick`, shown, count);
        return this.evaluate(() => Array.from(document.querySelectorAll("#stick-list > li"),
            (item) => item.querySelector(".line").textContent));
    }

    // The origin's private file system stands in for the stick's root folder: a real directory handle.
    async handPrivateFolderAsStick() {
        await this.evaluate(async () => {
            const root = await navigator.storage.getDirectory();
            window.showDirectoryPicker = async () => root;
        });
    }

    async putOnStick(name, bytes) {
        await this.evaluate(async (fileName, hex) => {
            const root = await navigator.storage.getDirectory();
            if (hex === null) {
                await root.getDirectoryHandle(fileName, { create: true });
                return;
            }
            const writable = await (await root.getFileHandle(fileName, { create: true })).createWritable();
            await writable.write(new Uint8Array(hex.match(/../g).map((pair) => parseInt(pair, 16))));
            await writable.close();
        }, name, bytes === null ? null : bytes.toString("hex"));
    }

    // Each entry of the stick's folder: a file by its bytes in hex, a folder as "<folder>".
    async stickState() {
        return this.evaluate(async () => {
            const root = await navigator.storage.getDirectory();
            const state = {};
            for await (const [name, handle] of root.entries()) {
                if (handle.kind === "directory") {
                    state[name] = "<folder>";
                    continue;
                }
                const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
                state[name] = Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
            }
            return state;
        });
    }

    // Every sentence the page shows its reader now, the announcements among them: all its text but the tool's own
    // lines (shown under their heading, which is read), the names of files, and its style and script.
    async sentencesShown() {
        return this.evaluate(() => {
            const skipped = (node) => node.closest("style, script, noscript, bdi.name") !== null ||
                (node.closest("details.tool-lines") !== null && node.closest("summary") === null);
            const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
            const said = [];
            for (let node = walker.nextNode(); node; node = walker.nextNode()) {
                if (!skipped(node.parentElement) && node.textContent.trim() !== "")
                    said.push(node.textContent.trim());
            }
            return said;
        });
    }

    // What axe finds wrong with the page as it stands, each as its rule, its impact and the elements it names. Its
    // source is run as the driver's own script, which the page's policy does not govern.
    async axeViolations() {
        const source = require("axe-core").source;
        if (this.tab.page)
            await this.tab.page.evaluate(source);
        else
            await this.tab.driver.executeScript(`${source}; return true;`);
        return this.evaluate(() => window.axe.run(document, { resultTypes: ["violations"] }).then((found) =>
            found.violations.map((rule) => ({ rule: rule.id, impact: rule.impact,
                nodes: rule.nodes.map((node) => node.target.join(" ")) }))));
    }

    async expectNoAxeViolations(state) {
        assert.deepStrictEqual(await this.axeViolations(), [], `axe finds faults in ${state}`);
    }

    async close() {
        // Whatever a case showed, the page said it in plain words.
        const barred = [/\bimages?\b/i, /\bGUIDs?\b/, /\bstored names?\b/i, /\b[KMG]iB\b/];
        for (const text of await this.sentencesShown())
            assert.ok(!barred.some((word) => word.test(text)), `the page says to its reader: ${text}`);
        const problems = this.tab.problemsSeen ? await this.tab.problemsSeen() : this.tab.problems;
        assert.deepStrictEqual(problems, [], "the page failed");
        if (this.engine !== "chromium")
            this.watch.violations.push(...await this.evaluate(() => window.violationsSeen || []));
        this.watch.assertClean(this.documentUrl, { requestsSeen: this.engine === "chromium" });
        if (this.served)
            assert.deepStrictEqual(this.served.requests, [new URL(this.documentUrl).pathname],
                "the server saw more than the document");
        if (this.engine !== "webkit")
            assert.ok(this.watch.workers >= 1, "the page's worker was never seen, so its requests were not watched");
        if (this.tab.page)
            await this.tab.page.close();
    }
}

// A tab of the case's browser under the watch: in Chromium every target from its first instruction on, in Firefox
// the page's requests and its own record of breaches.
async function openTab(context, url, watch, { beforeLoad, viewport } = {}) {
    if (context.engine === "webkit") {
        const tab = new WebKitTab(context.driver);
        if (viewport)
            await context.driver.manage().window().setRect({ width: viewport.width, height: viewport.height });
        await tab.goto(url);
        await tab.evaluate(recordViolations);
        return { tab };
    }
    const page = await context.browser.newPage();
    const tab = new PuppeteerTab(context.engine, page);
    let session = null;
    if (context.engine === "chromium") {
        page.on("workercreated", (worker) => {
            ++watch.workers;
            watch.attach(worker.client, `worker ${worker.url()}`).catch(() => {});
        });
        session = await page.createCDPSession();
        await watch.attach(session, "page");
    } else {
        // Firefox's requests of the page and of its workers come alike, without saying which made them.
        watch.ignoreIcon = true;
        page.on("workercreated", () => ++watch.workers);
        page.on("request", (request) => watch.requests.push({ where: "page or worker", url: request.url() }));
        await page.evaluateOnNewDocument(recordViolations);
    }
    if (viewport)
        await page.setViewport(viewport);
    if (beforeLoad)
        await beforeLoad(page);
    await tab.goto(url);
    return { tab, session };
}

// Opens the page from disk (file://) or from a static server on 127.0.0.1 (served), where Chromium gives the
// page a real directory handle of its origin's private file system.
async function openThePage(context, { served = false, beforeLoad, viewport, headers } = {}) {
    const file = setting("CORVANTELIS_PAGE");
    let url = pathToFileURL(file).href;
    let server = null;
    if (served) {
        const name = "/" + path.basename(file);
        server = await serve({ [name]: fs.readFileSync(file) }, headers);
        context.servers.push(server);
        url = server.url(name);
    }
    const watch = new Watch();
    const { tab, session } = await openTab(context, url, watch, { beforeLoad, viewport });
    const page = new PageUnderTest(context, tab, url, watch);
    page.session = session;
    page.served = server;
    await page.started();
    return page;
}

// The card the page must show for the lines the core says of a file: led by the sentence of the last of its lines
// that has one, with its mark, and its name filled in; the tool's lines folded where that sentence says so.
function expectedCard(lines, savedAs, kinds, sentenceOf) {
    const said = kinds.filter((kind) => kind in sentenceOf);
    const lead = sentenceOf[said[said.length - 1]];
    assert.ok(lead, `no line of ${JSON.stringify(lines)} has a sentence of the page`);
    return { outcome: lead.page.replace("{name}", savedAs || ""), mark: lead.mark, first: `outcome mark-${lead.mark}`,
        folded: lead.fold, lines, kinds, save: savedAs === null ? null : "Save as " + savedAs };
}

async function expectTable(rows, cases) {
    const { byName } = await pageOrder;
    const blocks = readBlocks(setting("CORVANTELIS_LINES"));
    const sentenceOf = pageSentences(blocks);
    const expectedKind = kindOfLine(blocks);
    const ordered = [...cases].sort((a, b) => byName(a.fileName, b.fileName));
    assert.strictEqual(rows.length, ordered.length, "one row for each file chosen");
    ordered.forEach((c, index) => {
        const row = rows[index];
        const kinds = c.lines.map(expectedKind);
        const shown = { heading: row.heading, outcome: row.outcome, mark: row.mark, first: row.first,
            folded: row.folded, lines: row.lines, kinds: row.kinds, save: row.save };
        assert.deepStrictEqual(shown, { heading: c.fileName, ...expectedCard(c.lines, c.savedAs, kinds, sentenceOf) },
            `the row for ${c.fileName} (${c.what})`);
    });
}

// The end-to-end suite's table of capsules, handed to the page in one go by hand(page, paths).
async function runTable(context, hand, options = {}) {
    const table = capsuleCases();
    const page = await openThePage(context, options);
    await hand(page, writeFiles(context.folder, table.map((c) => [c.fileName, c.bytes])));
    await expectTable(await page.results(table.length), table);
    await page.close();
}

// Saves the first row and checks the copy: the stored name, the exact bytes, and the chosen file unchanged.
async function saveAndCheck(page, name, bytes) {
    await page.clickSave(0);
    const saved = await page.nextSave(bytes.length);
    assert.strictEqual(saved.name, name);
    assert.ok(saved.bytes.equals(bytes), "the saved copy has the chosen file's exact bytes");
}

// The files of the cases where a new choice ends the one before: a capsule of 256 MiB (CORVANTELIS_RACE_MIB), a zip
// whose entry is one as large (half of it random, so that its packed pieces are many), and five small capsules with
// their stored names.
function raceFiles(context) {
    const size = Number(process.env.CORVANTELIS_RACE_MIB || 256) * 1048576;
    const images = namedImages("LARGE.CAP", "INZIP.CAP", "ONE.CAP", "TWO.CAP", "THREE.CAP", "FOUR.CAP", "FIVE.CAP");
    const large = path.join(context.folder, "A-LARGE.CAP");
    const out = fs.openSync(large, "w");
    fs.ftruncateSync(out, size);
    fs.writeSync(out, images["LARGE.CAP"], 0, images["LARGE.CAP"].length, size - images["LARGE.CAP"].length);
    fs.closeSync(out);
    const entry = path.join(context.folder, "INZIP.CAP");
    writeLargeCapsule(entry, size, images["INZIP.CAP"]);
    const zipped = path.join(context.folder, "B-large.zip");
    childProcess.execFileSync("zip", ["-q", "-X", "-1", zipped, "INZIP.CAP"], { cwd: context.folder, timeout: 120000 });
    fs.rmSync(entry);
    const stored = ["ONE.CAP", "TWO.CAP", "THREE.CAP", "FOUR.CAP", "FIVE.CAP"];
    const names = stored.map((name, index) => `small-${index + 1}.cap`);
    const paths = writeFiles(path.join(context.folder, "small"), names.map((name, index) => [name,
        images[stored[index]]]));
    return { large, zipped, small: { names, stored, paths } };
}

// Each of the five small capsules' cards is its own: its name, its line, its Save; and so they stay.
async function expectSmallCards(page, small) {
    const expected = small.names.map((name, index) => ({ heading: name, lines: [`${name} ===> ${small.stored[index]}`],
        save: `Save as ${small.stored[index]}` }));
    const summary = (rows) => rows.map((row) => ({ heading: row.heading, lines: row.lines, save: row.save }));
    assert.deepStrictEqual(summary(await page.results(5)), expected, "the new choice's cards");
    await sleep(1500);
    assert.deepStrictEqual(summary(await page.results(5)), expected, "the new choice's cards a while later");
}

// --- the cases that every engine runs ---

const everyEngine = {
    table_through_file_button: (context) => runTable(context, (page, paths) => page.choose(paths)),

    table_through_file_button_served: (context) =>
        runTable(context, (page, paths) => page.choose(paths), { served: true }),

    table_through_drop: (context) => runTable(context, (page, paths) => page.drop(paths)),

    async save_gives_the_stored_name_and_the_exact_bytes(context) {
        const images = namedImages("SAVED.CAP");
        const bytes = Buffer.concat([images["SAVED.CAP"], Buffer.from("and bytes after the image")]);
        const page = await openThePage(context, { served: true });
        await page.choose(writeFiles(context.folder, [["downloaded.cap", bytes]]));
        assert.strictEqual((await page.results(1))[0].save, "Save as SAVED.CAP");
        await saveAndCheck(page, "SAVED.CAP", bytes);
        assert.ok(fs.existsSync(path.join(context.folder, "file-0", "downloaded.cap")),
            "the chosen file keeps its name");
        await page.close();
    },

    async a_second_save_may_get_a_number(context) {
        // The card says where the copy went and that only the exact name will do, since a browser whose downloads
        // folder holds the name already numbers the next copy, as Firefox does.
        const image = namedImages("SAVED.CAP")["SAVED.CAP"];
        const page = await openThePage(context);
        await page.choose(writeFiles(context.folder, [["downloaded.cap", image]]));
        await page.results(1);
        await page.clickSave(0);
        assert.strictEqual((await page.nextSave(image.length)).name, "SAVED.CAP");
        // Firefox numbers the second copy; WebKit's browser here replaces the first, and Chromium's downloads, as
        // the DevTools protocol catches them, are told by the name the page gave.
        if (context.engine === "firefox") {
            await page.clickSave(0);
            assert.strictEqual((await page.nextSave(image.length)).name, "SAVED(1).CAP");
        }
        // The page knows what it asked of the browser, not what the browser did: it never says the copy was
        // saved, and names the numbered names a browser gives a copy where the downloads folder holds the name.
        assert.deepStrictEqual(await page.savedNotes(), ["The browser was asked to save the copy as SAVED.CAP; it " +
            "may have asked you where. If your downloads show SAVED(1).CAP or SAVED (2).CAP, rename it to exactly " +
            "SAVED.CAP: the firmware looks for that name only."]);
        await page.close();
    },

    async saves_the_sample_from_disk(context) {
        // The README's sample, with the page opened straight from disk as after a double-click.
        const sample = path.join(context.folder, "downloaded.CAP");
        const writeSample = '. "$1" && sample_capsule "$2"';
        childProcess.execFileSync("bash", ["-c", writeSample, "bash", setting("CORVANTELIS_SAMPLE"), sample],
            { timeout: waitLimit });
        const page = await openThePage(context);
        assert.ok(page.documentUrl.startsWith("file://"));
        await page.choose([sample]);
        assert.deepStrictEqual((await page.results(1))[0].lines, ["downloaded.CAP ===> ABCDEFGH.CAP"]);
        await saveAndCheck(page, "ABCDEFGH.CAP", fs.readFileSync(sample));
        await page.close();
    },

    async large_files(context) {
        // 64 MiB read in pieces with progress shown while the page goes on; 4 GiB refused unread; 4 GiB less one
        // byte read whole, since the page's heap holds no more than a piece of it at a time.
        const image = namedImages("BIG.CAP")["BIG.CAP"];
        const large = path.join(context.folder, "LARGE.CAP");
        fs.writeFileSync(large, Buffer.alloc((64 << 20) - image.length));
        fs.appendFileSync(large, image);
        const start = namedImages("HUGE.CAP")["HUGE.CAP"];
        const huge = sparseFile(context.folder, "HUGE.CAP", start, 2 ** 32);
        const nearly = sparseFile(context.folder, "NEARLY.CAP", start, 2 ** 32 - 1);
        const page = await openThePage(context);
        await page.evaluate(() => {
            window.progressSeen = [];
            window.readingSaid = new Set();
            new MutationObserver((changes) => {
                for (const change of changes) {
                    if (change.target.localName === "progress" && change.attributeName === "value")
                        window.progressSeen.push([change.target.value, change.target.max]);
                    if (change.type === "childList" && change.target.classList.contains("reading"))
                        window.readingSaid.add(change.target.textContent);
                }
            }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["value"] });
        });
        await page.choose([large, huge, nearly]);
        const rows = await page.results(3);
        assert.deepStrictEqual(rows.map((row) => [row.heading, row.lines]), [
            ["HUGE.CAP", ["Read file Fail"]],
            ["LARGE.CAP", ["LARGE.CAP ===> BIG.CAP"]],
            ["NEARLY.CAP", ["NEARLY.CAP ===> HUGE.CAP"]],
        ]);
        const seen = await page.evaluate(() => window.progressSeen);
        const between = seen.filter(([value, max]) => value > 0 && value < max && max === 64 << 20);
        assert.ok(between.length >= 2, `no progress was shown while the large file was read: ${JSON.stringify(seen)}`);
        assert.ok(seen.every(([, max]) => max !== 2 ** 32), `a file of 4 GiB was read: ${JSON.stringify(seen)}`);
        assert.ok(between.every(([value], i) => i === 0 || value > between[i - 1][0]), "progress went backwards");
        // Once every byte is in, the card says that the scan runs.
        const said = await page.evaluate(() => Array.from(window.readingSaid));
        assert.ok(said.includes(notes().scanning.page), JSON.stringify(said));
        await page.close();
    },

    async hostile_file_names_are_text(context) {
        const image = namedImages("CLEAN.CAP")["CLEAN.CAP"];
        const markup = "<img src=x onerror=alert(1)>.CAP";
        const override = "abc\u202Egnp.CAP";
        const control = "\x1B[31mRED.CAP";
        const page = await openThePage(context);
        await page.choose(writeFiles(context.folder, [[markup, image], [override, image], [control, image]]));
        const rows = await page.results(3);
        // Every format character, the override among them, is shown as the escapes of its UTF-8 bytes.
        const shownOverride = "abc\\xE2\\x80\\xAEgnp.CAP";
        assert.deepStrictEqual(rows.map((row) => [row.heading, row.lines]), [
            ["\\x1B[31mRED.CAP", ["\\x1B[31mRED.CAP ===> CLEAN.CAP"]],
            [markup, [markup + " ===> CLEAN.CAP"]],
            [shownOverride, [shownOverride + " ===> CLEAN.CAP"]],
        ]);
        const layout = await page.evaluate(() => {
            const line = document.querySelectorAll("#file-list > li")[2].querySelector(".tool-lines .line");
            const name = line.querySelector("bdi");
            const rest = document.createRange();
            rest.selectNodeContents(line.lastChild);
            return {
                images: document.querySelectorAll("img").length,
                isolation: getComputedStyle(name).unicodeBidi,
                nameRight: name.getBoundingClientRect().right,
                restLeft: rest.getBoundingClientRect().left,
                rest: line.lastChild.textContent,
            };
        });
        assert.strictEqual(layout.images, 0, "a file name made an element");
        assert.strictEqual(layout.isolation, "isolate");
        assert.strictEqual(layout.rest, " ===> CLEAN.CAP");
        // The override is shown as the escapes of its bytes and reorders nothing: the arrow still stands to the right.
        assert.ok(layout.restLeft >= layout.nameRight - 0.5, `the line was reordered: ${JSON.stringify(layout)}`);
        // A name with an unpaired surrogate, as Windows allows, shows U+FFFD in its place, as the Windows tool does;
        // no file system here makes one, so the drop is made in the page.
        await page.forgetResults();
        await page.evaluate((bytes) => {
            const transfer = new DataTransfer();
            transfer.items.add(new File([new Uint8Array(bytes)], "\uD800X.CAP"));
            document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
        }, Array.from(image));
        assert.deepStrictEqual((await page.results(1)).map((row) => [row.heading, row.lines]),
            [["\uFFFDX.CAP", ["\uFFFDX.CAP ===> CLEAN.CAP"]]]);
        await page.close();
    },

    async two_files_storing_one_name(context) {
        const image = namedImages("SAME.CAP")["SAME.CAP"];
        const lower = namedImages("same.cap")["same.cap"];
        const first = Buffer.concat([image, Buffer.from("first")]);
        const second = Buffer.concat([image, Buffer.from("second")]);
        const page = await openThePage(context);
        await page.choose(writeFiles(context.folder, [["B.CAP", second], ["A.CAP", first], ["C.CAP", lower]]));
        const rows = await page.results(3);
        // Before anything is saved, each of them says so, with the name as its own button spells it.
        const note = (name) => `A.CAP, B.CAP and C.CAP store one name on a USB flash drive, ${name}, where letter ` +
            "case does not count. Only one of them can bear it there: save or copy only the one you mean to use.";
        assert.deepStrictEqual(rows.map((row) => [row.heading, row.notes, row.save]), [
            ["A.CAP", [note("SAME.CAP")], "Save as SAME.CAP"],
            ["B.CAP", [note("SAME.CAP")], "Save as SAME.CAP"],
            ["C.CAP", [note("same.cap")], "Save as same.cap"],
        ]);
        await page.close();
    },

    async copies_of_one_capsule_and_one_name_with_other_bytes(context) {
        // Files storing one name exactly: copies where their bytes are the same, else files of which one can bear
        // the name; the note on letter case is given only where names differ in it (two_files_storing_one_name).
        const image = namedImages("SAME.CAP")["SAME.CAP"];
        const other = Buffer.concat([image.subarray(0, image.length - 1), Buffer.from("!")]);
        const rowsOf = async (files) => {
            const page = await openThePage(context);
            await page.choose(writeFiles(fs.mkdtempSync(path.join(context.folder, "files-")), files));
            const rows = await page.results(files.length);
            await page.close();
            return rows.map((row) => [row.heading, row.notes, row.save]);
        };
        const copies = "A.CAP, B.CAP and C.CAP are copies of one capsule: all hold the same bytes and store the name " +
            "SAME.CAP. Save any one of them; one copy on the USB flash drive is enough.";
        assert.deepStrictEqual(await rowsOf([["C.CAP", image], ["A.CAP", image], ["B.CAP", image]]),
            ["A.CAP", "B.CAP", "C.CAP"].map((name) => [name, [copies], "Save as SAME.CAP"]));
        const differ = "A.CAP and B.CAP store the same name, SAME.CAP, but their bytes differ: they are not one " +
            "capsule. Only one of them can bear the name on a USB flash drive: save or copy only the one you mean " +
            "to use.";
        assert.deepStrictEqual(await rowsOf([["A.CAP", image], ["B.CAP", other]]),
            ["A.CAP", "B.CAP"].map((name) => [name, [differ], "Save as SAME.CAP"]));
    },

    async zips_made_by_zip_and_by_python(context) {
        // Each .CAP entry is a card of its own, named after the zip and the entry's last part, with the lines of a
        // chosen file and its Save; a zip without one, a damaged one, an encrypted entry and one of another method
        // say so; an entry over 4 GiB and one that inflates past its declared size cannot be read whole.
        const missing = zipToolsMissing();
        if (missing)
            throw new CannotRun(missing);
        const images = namedImages("ZIPPED.CAP", "SECRET.CAP", "PYTHON.CAP");
        const zips = makeZips(context.folder, images);
        const page = await openThePage(context);
        await page.choose(zips);
        const rows = await page.results(12);
        const card = (zip, entry, lines) => [`${zip} \u203A ${entry}`, lines];
        const named = (zip, entry, stored) => card(zip, entry, [[`${entry} ===> ${stored}`], []]);
        const said = (heading, line) => [heading, [[], [line]]];
        assert.deepStrictEqual(rows.map((row) => [row.heading, [row.lines, row.pageLines]]), [
            said("cut-off.zip", "cut-off.zip cannot be read as a zip archive: it is damaged, cut off, one part of a " +
                "split archive, or no zip at all. Download it again."),
            named("deflated.zip", "X.CAP", "ZIPPED.CAP"),
            card("encrypted.zip", "SECRET.CAP", [[], ["SECRET.CAP is encrypted in the zip, and the page cannot read " +
                "it: unpack it with its password, then choose the unpacked file."]]),
            ["no-capsule.zip", [[], []]],
            card("python-bzip2.zip", "Y.CAP", [[], ["Y.CAP is packed in a way the page cannot unpack (method 12): " +
                "unpack the zip with another program, then choose the unpacked file."]]),
            named("python-deflated.zip", "Y.CAP", "PYTHON.CAP"),
            card("python-inflates-past-its-size.zip", "Y.CAP", [["Read file Fail"], []]),
            card("python-over-4-GiB.zip", "Y.CAP", [["Read file Fail"], []]),
            named("python-stored.zip", "Y.CAP", "PYTHON.CAP"),
            named("python-zip64.zip", "Y.CAP", "PYTHON.CAP"),
            named("stored.zip", "X.CAP", "ZIPPED.CAP"),
            named("zip64.zip", "X.CAP", "ZIPPED.CAP"),
        ]);
        // A zip without a capsule says what to do, in the page's own sentence for its line.
        assert.deepStrictEqual([rows[3].outcome, rows[3].mark], [sentences().zipNoCapsule.page, "problem"]);
        // The saved copies are the entries' exact bytes, inflated or stored.
        for (const [index, name] of [[1, "ZIPPED.CAP"], [5, "PYTHON.CAP"]]) {
            await page.clickSave(index);
            const saved = await page.nextSave(images[name].length);
            assert.ok(saved.bytes.equals(images[name]), `the copy of row ${index} differs from the entry`);
        }
        await page.close();
    },

    async zips_made_on_a_mac(context) {
        // A zip made on a Mac holds macOS's own data about each file under __MACOSX/, named ._ and the file's name:
        // its card says what it is, and no sentence under it tells to download again. Made by zip and by Python's
        // zipfile with the same layout, and with a real capsule so named beside them, which is read as any other.
        const missing = zipToolsMissing();
        if (missing)
            throw new CannotRun(missing);
        const macZips = makeMacZips(context.folder);
        const page = await openThePage(context);
        await page.choose(macZips);
        const rows = await page.results(6);
        const sentenceOf = sentences();
        const ready = (name) => sentenceOf.storedName.page.replace("{name}", name);
        const cards = (zip) => [
            [`${zip} \u203A ._E7C37AMS.CAP`, sentenceOf.appleDouble.page, "nothing", true, ["Not found guidTag !!!",
                "Not found biosTag !!!", "._E7C37AMS.CAP is macOS's own data about E7C37AMS.CAP, not a capsule: " +
                "nothing to do."], null],
            [`${zip} \u203A ._REAL.CAP`, ready("REAL.CAP"), "ready", false, ["._REAL.CAP ===> REAL.CAP"],
                "Save as REAL.CAP"],
            [`${zip} \u203A E7C37AMS.CAP`, ready("E7C37AMS.CAP"), "ready", false, ["E7C37AMS.CAP ===> E7C37AMS.CAP"],
                "Save as E7C37AMS.CAP"],
        ];
        assert.deepStrictEqual(rows.map((row) => [row.heading, row.outcome, row.mark, row.folded, row.lines, row.save]),
            [...cards("mac-python.zip"), ...cards("mac-zip.zip")]);
        assert.ok(!JSON.stringify(rows).includes("Download it again"), "a card tells to download again");
        await page.close();
    },

    async instructions_say_what_is_read_and_where_the_copy_goes(context) {
        // Zips are read too, so no one unpacks first for nothing; the copy lands in the downloads folder; the stick
        // is to be FAT32.
        const page = await openThePage(context);
        await page.choose(writeFiles(context.folder, [["X.CAP", namedImages("ABCDEFGH.CAP")["ABCDEFGH.CAP"]]]));
        await page.results(1);
        const text = await page.evaluate(() => ({
            choose: document.getElementById("drop-zone").textContent.replace(/\s+/g, " "),
            stick: document.getElementById("stick").textContent.replace(/\s+/g, " "),
        }));
        assert.match(text.choose, /and zips that hold them, so there is no need to unpack the download first/);
        assert.match(text.choose, /in it and in its folders, down to four levels/);
        assert.match(text.stick, /The copy goes to your downloads folder first \(or where the browser asks you\)/);
        assert.match(text.stick, /The stick is to be formatted FAT32/);
        await page.close();
    },

    async each_explanation_follows_its_control(context) {
        // The text that explains a button stands right after it, and is named as its description.
        const page = await openThePage(context);
        await page.choose(writeFiles(context.folder, [["X.CAP", namedImages("ABCDEFGH.CAP")["ABCDEFGH.CAP"]]]));
        await page.results(1);
        const placed = await page.evaluate(() => Array.from(document.querySelectorAll("button[aria-describedby]"))
            .filter((button) => button.getClientRects().length > 0)
            .map((button) => {
                const hint = document.getElementById(button.getAttribute("aria-describedby"));
                const follows = Boolean(button.compareDocumentPosition(hint) & Node.DOCUMENT_POSITION_FOLLOWING);
                return [button.id, !hint.hidden, follows,
                    hint.getBoundingClientRect().top >= button.getBoundingClientRect().top];
            }));
        const expected = [["choose-folder", true, true, true]];
        if (context.engine === "chromium")
            expected.push(["copy-to-stick", true, true, true]);
        assert.deepStrictEqual(placed, expected);
        await page.close();
    },

    async without_a_folder_picker_the_copy_is_by_hand(context) {
        // As in browsers without a folder picker, such as Firefox and Safari; Chromium is made one of them. The
        // steps shown are those of the system the browser reports (Linux here), and a list shows any other's.
        const hide = (tab) => tab.evaluateOnNewDocument(() => {
            delete Window.prototype.showDirectoryPicker;
            delete window.showDirectoryPicker;
        });
        const page = await openThePage(context, { beforeLoad: context.engine === "chromium" ? hide : undefined });
        assert.strictEqual(await page.evaluate(() => typeof window.showDirectoryPicker), "undefined");
        await page.choose(writeFiles(context.folder, [["X.CAP", namedImages("ABCDEFGH.CAP")["ABCDEFGH.CAP"]]]));
        await page.results(1);
        const shown = () => page.evaluate(() => ({
            button: !document.getElementById("copy-to-stick").hidden || !document.getElementById("copy-how").hidden,
            byHand: !document.getElementById("copy-by-hand").hidden,
            text: document.getElementById("copy-by-hand").textContent.replace(/\s+/g, " "),
            steps: Array.from(document.querySelectorAll("#copy-by-hand .steps"))
                .filter((steps) => steps.getClientRects().length > 0).map((steps) => steps.dataset.system),
            system: document.getElementById("steps-system").value,
        }));
        const before = await shown();
        assert.deepStrictEqual({ ...before, text: "" }, { button: false, byHand: true, text: "", steps: ["linux"],
            system: "linux" });
        assert.match(before.text, /copy the saved file by hand to the top folder of the USB flash drive/);
        assert.ok(!(await page.visibleControls()).includes("copy-to-stick"));
        await page.evaluate(() => {
            const list = document.getElementById("steps-system");
            list.value = "macos";
            list.dispatchEvent(new Event("change"));
        });
        const mac = await shown();
        assert.deepStrictEqual(mac.steps, ["macos"]);
        for (const step of [/“MS-DOS \(FAT\)”/, /dot_clean -m/, /cp -X/, /drag the saved file from Downloads/])
            assert.match(mac.text, step);
        await page.expectNoAxeViolations("the steps of the copy by hand");
        await page.close();
    },

    async on_a_phone_the_result_follows_the_choice(context) {
        // At 390 × 844 the first button stands within the first screen; after a choice the first card has the focus
        // and is in view. Chromium also reports less motion asked for, where the view jumps there at once.
        const phone = context.engine === "webkit" ? { width: 390, height: 844 }
            : { width: 390, height: 844, isMobile: context.engine === "chromium",
                hasTouch: context.engine === "chromium", deviceScaleFactor: 2 };
        const still = context.engine === "chromium";
        const page = await openThePage(context, { viewport: phone, beforeLoad: still ? (tab) =>
            tab.emulateMediaFeatures([{ name: "prefers-reduced-motion", value: "reduce" }]) : undefined });
        const button = await page.evaluate(() => {
            const box = document.getElementById("choose-files").getBoundingClientRect();
            return { bottom: box.bottom, screen: window.innerHeight, width: window.innerWidth };
        });
        assert.ok(button.bottom <= button.screen,
            `the first button is not within the first screen: ${JSON.stringify(button)}`);
        await page.evaluate(() => {
            window.scrollsSeen = [];
            window.addEventListener("scroll", () => window.scrollsSeen.push(window.scrollY));
        });
        const images = namedImages("ONE.CAP", "TWO.CAP");
        await page.choose(writeFiles(context.folder, [["A.CAP", images["ONE.CAP"]], ["B.CAP", images["TWO.CAP"]]]));
        await page.results(2);
        await page.waitFor("the first card to come into view", () => {
            const top = document.querySelector("#file-list > li").getBoundingClientRect().top;
            return window.scrollY > 0 && top >= 0 && top < window.innerHeight;
        });
        const after = await page.evaluate(() => {
            const first = document.querySelector("#file-list > li");
            const box = first.getBoundingClientRect();
            return { focused: document.activeElement === first, top: box.top, screen: window.innerHeight,
                scrolled: window.scrollY, scrolls: window.scrollsSeen };
        });
        assert.ok(after.focused, "the first card does not have the focus");
        // As far down as the page goes: two cards end it before the first can reach the top.
        assert.ok(after.scrolled > 0 && after.top >= 0 && after.top < after.screen,
            `the first card is not in view: ${JSON.stringify(after)}`);
        if (still)
            assert.ok(new Set(after.scrolls).size <= 2, `the view moved smoothly: ${JSON.stringify(after.scrolls)}`);
        await page.expectNoAxeViolations("a phone's width after a choice");
        await page.close();
    },

    async axe_sees_a_planted_fault(context) {
        // The check itself: a button without a name and an image without a text, planted, are seen, or the cases
        // that find no fault would pass for want of looking.
        const page = await openThePage(context);
        await page.evaluate(() => {
            document.querySelector("main").append(document.createElement("button"));
        });
        const found = (await page.axeViolations()).map((violation) => violation.rule);
        assert.ok(found.includes("button-name"), `axe missed the planted fault: ${JSON.stringify(found)}`);
        await page.evaluate(() => document.querySelector("main > button:last-child").remove());
        await page.close();
    },

    async a_new_choice_ends_the_one_before(context) {
        // Five small capsules chosen while a large capsule is being read, and while a large zip entry is: each card
        // is that of its own file, never another choice's result or error, also a while later, in each of five
        // rounds.
        const missing = zipToolsMissing();
        if (missing)
            throw new CannotRun(missing);
        const { large, zipped, small } = raceFiles(context);
        const page = await openThePage(context);
        // By hand, more rounds and a larger capsule: CORVANTELIS_RACE_ROUNDS=20 CORVANTELIS_RACE_MIB=1024.
        const rounds = Number(process.env.CORVANTELIS_RACE_ROUNDS || 5);
        for (let round = 0; round < rounds; ++round) {
            await page.choose([large, zipped]);
            await page.readingUnderWay(round % 2);
            await page.choose(small.paths);
            await expectSmallCards(page, small);
        }
        await page.close();
    },

    async a_new_choice_ends_a_save_from_a_zip(context) {
        // A choice made while the copy of a large zip entry is being unpacked for its Save: the new cards are right,
        // and the ended choice's copy is never handed to the browser.
        const missing = zipToolsMissing();
        if (missing)
            throw new CannotRun(missing);
        const { zipped, small } = raceFiles(context);
        const page = await openThePage(context);
        await page.choose([zipped]);
        assert.strictEqual((await page.results(1))[0].save, "Save as INZIP.CAP");
        await page.clickSave(0);
        await page.waitFor("the copy to be under way", () => /Making the copy/.test(
            document.querySelector("#file-list .saved").textContent));
        await page.choose(small.paths);
        await expectSmallCards(page, small);
        await sleep(3000);
        const saved = fs.readdirSync(context.downloadFolder).filter((name) => name.startsWith("INZIP"));
        assert.deepStrictEqual(saved, [], "the ended choice's copy was saved");
        await page.close();
    },

    async screenshots(context) {
        // The page after a run, for a person to look at, in light and dark mode and at phone width.
        const table = capsuleCases();
        const pick = (name) => table.find((c) => c.fileName === name);
        const files = ["X.CAP", "MISALIGNED.CAP", "EMPTY.CAP", "DEVICE.CAP"].map((name) => [name, pick(name).bytes]);
        files.push(["notes.txt", Buffer.from("read me")]);
        // A zip made on a Mac, whose three cards are one of each kind.
        const missing = zipToolsMissing();
        if (missing)
            throw new CannotRun(missing);
        // And zips with a card of each of their kinds: one that cannot be read, an encrypted entry, an entry that
        // cannot be read whole.
        const zips = makeZips(context.folder, namedImages("ZIPPED.CAP", "SECRET.CAP", "PYTHON.CAP"));
        const zipped = ["cut-off.zip", "encrypted.zip", "python-over-4-GiB.zip"]
            .map((name) => zips.find((zip) => path.basename(zip) === name));
        const paths = [...writeFiles(context.folder, files), makeMacZips(context.folder)[0], ...zipped];
        const cards = files.length + 3 + zipped.length;
        const folder = setting("CORVANTELIS_SCREENSHOTS");
        fs.mkdirSync(folder, { recursive: true });
        const copies = context.engine === "chromium";
        const run = async (viewport) => {
            const page = await openThePage(context, { served: copies, viewport });
            if (copies)
                await page.handPrivateFolderAsStick();
            await page.choose(paths);
            await page.results(cards);
            if (copies)
                await page.copyToStick(5);
            return page;
        };
        const look = (page) => page.evaluate(() => {
            const [r, g, b] = getComputedStyle(document.documentElement).backgroundColor.match(/\d+/g).map(Number);
            return {
                brightness: (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255,
                overflow: document.documentElement.scrollWidth > window.innerWidth,
            };
        });
        const shoot = (page, name) => page.tab.screenshot(path.join(folder, `page-${context.engine}-${name}.png`));
        for (const dark of [false, true]) {
            if (dark && context.engine !== "chromium")
                await context.restart({ dark: true });
            const page = await run({ width: 1100, height: 900 });
            if (context.engine === "chromium")
                await page.tab.page.emulateMediaFeatures([
                    { name: "prefers-color-scheme", value: dark ? "dark" : "light" }]);
            const { brightness } = await look(page);
            assert.ok(dark ? brightness < 0.2 : brightness > 0.8,
                `${dark ? "dark" : "light"} mode is not so: ${brightness}`);
            await shoot(page, dark ? "dark" : "light");
            await page.expectNoAxeViolations(dark ? "dark mode" : "light mode");
            await page.close();
        }
        // The phone in light mode again, where the engine took dark mode only at its start.
        if (context.engine !== "chromium")
            await context.restart({ dark: false });
        const phone = context.engine === "webkit" ? { width: 390, height: 844 }
            : { width: 390, height: 844, isMobile: context.engine === "chromium",
                hasTouch: context.engine === "chromium", deviceScaleFactor: 2 };
        const page = await run(phone);
        assert.strictEqual((await look(page)).overflow, false, "the page is wider than a phone");
        await shoot(page, "phone");
        await page.expectNoAxeViolations("a phone's width");
        await page.close();
        console.log(`screenshots in ${folder}`);
    },
};

// --- the cases that need Chromium's DevTools protocol or its folder picker ---

const chromiumOnly = {
    async steps_for_the_system_the_browser_reports(context) {
        // Each system's steps where the browser reports it as its platform.
        const systems = [["MacIntel", "", "macos"], ["Linux armv8l", "Linux; Android 14", "android"],
            ["Linux x86_64", "X11; CrOS x86_64", "chromeos"], ["Win32", "", "windows"], ["Linux x86_64", "", "linux"]];
        for (const [platform, agent, system] of systems) {
            const report = (tab) => tab.evaluateOnNewDocument((reported, word) => {
                delete Navigator.prototype.userAgentData;
                Object.defineProperty(Navigator.prototype, "platform", { get: () => reported });
                const real = navigator.userAgent;
                Object.defineProperty(Navigator.prototype, "userAgent", { get: () => `${real} (${word})` });
            }, platform, agent);
            const page = await openThePage(context, { beforeLoad: report });
            assert.strictEqual(await page.evaluate(() => document.getElementById("steps-system").value), system,
                `the steps for ${platform} ${agent}`);
            await page.close();
        }
    },

    async folder_through_button_and_drop(context) {
        // The capsules and zips in a folder and in its folders down to four levels are taken up, each card headed by
        // its path inside the folder and in the order of that path; its other files are left alone, as the tool
        // leaves them, and deeper ones are not read. A drop of a folder and a file beside it keeps both.
        const missing = zipToolsMissing();
        if (missing)
            throw new CannotRun(missing);
        const images = namedImages("FOLDER.CAP", "DEEPER.CAP", "BESIDE.CAP", "ZIPPED.CAP", "DEEPEST.CAP",
            "TOO-DEEP.CAP");
        const folder = path.join(context.folder, "Downloads");
        const put = (parts, bytes) => {
            fs.mkdirSync(path.join(folder, ...parts.slice(0, -1)), { recursive: true });
            fs.writeFileSync(path.join(folder, ...parts), bytes);
        };
        put(["X.CAP"], images["FOLDER.CAP"]);
        put(["notes.txt"], "read me");
        put(["E7C37AMS", "unpacked", "Y.CAP"], images["DEEPER.CAP"]);
        put(["E7C37AMS", "flash.exe"], "MZ");
        put(["a", "b", "c", "d", "W.CAP"], images["DEEPEST.CAP"]);
        put(["a", "b", "c", "d", "e", "V.CAP"], images["TOO-DEEP.CAP"]);
        fs.writeFileSync(path.join(context.folder, "Z.CAP"), images["ZIPPED.CAP"]);
        childProcess.execFileSync("zip", ["-q", "-X", path.join(folder, "E7C37AMS", "download.zip"), "Z.CAP"],
            { cwd: context.folder, timeout: waitLimit });
        const beside = path.join(context.folder, "Z.CAP");
        fs.writeFileSync(beside, images["BESIDE.CAP"]);
        const page = await openThePage(context);
        const summary = (rows) => rows.map((row) => [row.heading, row.lines, row.pageLines]);
        const inFolder = [
            ["a \u203A b \u203A c \u203A d \u203A W.CAP", ["W.CAP ===> DEEPEST.CAP"], []],
            ["E7C37AMS \u203A download.zip \u203A Z.CAP", ["Z.CAP ===> ZIPPED.CAP"], []],
            ["E7C37AMS \u203A unpacked \u203A Y.CAP", ["Y.CAP ===> DEEPER.CAP"], []],
            ["X.CAP", ["X.CAP ===> FOLDER.CAP"], []],
        ];
        await page.chooseFolder(folder);
        assert.deepStrictEqual(summary(await page.results(4)), inFolder, "the folder chosen with its button");
        // From disk, Chromium does not let the page read a dropped folder's entries; its handle has them, and the
        // page says that some may be left out.
        await page.drop([folder, beside]);
        assert.deepStrictEqual(summary(await page.results(5)),
            [...inFolder, ["Z.CAP", ["Z.CAP ===> BESIDE.CAP"], []]], "the folder and the file dropped");
        // The page cannot see which names the browser left out, and says only what it knows: that it may leave
        // some out, and which button shows them all.
        assert.deepStrictEqual(await page.choiceNotes(), ["Read from disk, this browser leaves out of a dropped " +
            "folder any file whose name it cannot pass on (such as con.CAP), and does not tell the page whether " +
            "\u201CDownloads\u201D holds one. If a capsule you expect is not below, choose the folder with " +
            "\u201CChoose a folder\u2026\u201D."]);
        await page.close();
    },

    async folder_without_a_capsule(context) {
        // A folder whose only capsule lies too deep, and one with no file at all: each says what it looked at, and
        // neither is said to be no choice at all.
        const folder = path.join(context.folder, "Downloads");
        fs.mkdirSync(path.join(folder, "a", "b", "c", "d", "e"), { recursive: true });
        fs.writeFileSync(path.join(folder, "notes.txt"), "read me");
        fs.writeFileSync(path.join(folder, "a", "b", "c", "d", "e", "V.CAP"), namedImages("V.CAP")["V.CAP"]);
        const empty = path.join(context.folder, "Empty");
        fs.mkdirSync(empty);
        const page = await openThePage(context);
        await page.chooseFolder(folder);
        assert.deepStrictEqual((await page.results(1)).map((row) => row.pageLines), [["No capsule was found in the " +
            "folder \u201CDownloads\u201D. The page looked at 1 file in it and in its folders, down to four levels, " +
            "and none has a name that ends in .CAP or .zip."]]);
        await page.drop([empty]);
        assert.deepStrictEqual((await page.results(1)).map((row) => row.pageLines), [["No capsule was found in the " +
            "folder \u201CEmpty\u201D. The page looked at 0 files in it and in its folders, down to four levels, and " +
            "none has a name that ends in .CAP or .zip."]]);
        await page.close();
    },

    async zip_where_the_browser_cannot_inflate(context) {
        // As in Safari before 16.4, which has no DecompressionStream.
        const missing = zipToolsMissing();
        if (missing)
            throw new CannotRun(missing);
        const zips = makeZips(context.folder, namedImages("ZIPPED.CAP", "SECRET.CAP", "PYTHON.CAP"));
        const page = await openThePage(context, {
            beforeLoad: (tab) => tab.evaluateOnNewDocument(() => delete window.DecompressionStream),
        });
        await page.choose([zips[0]]);
        assert.deepStrictEqual((await page.results(1)).map((row) => [row.heading, row.pageLines]), [["deflated.zip",
            ["This browser cannot unpack a zip (Safari can from version 16.4 on): unpack deflated.zip first, then " +
                "choose the .CAP file from it."]]]);
        await page.close();
    },

    async cards_in_order_of_name(context) {
        const image = namedImages("ORDER.CAP")["ORDER.CAP"];
        const names = ["b.CAP", "B.cap", "a.CAP", "\u00C9.CAP", "e.CAP", "Z.CAP", "A.CAP", "\u{1F600}.CAP",
            "\uFF21.CAP"];
        const page = await openThePage(context);
        await page.choose(writeFiles(context.folder, names.map((name) => [name, image])));
        const rows = await page.results(names.length);
        // Case ignored first (a.CAP beside A.CAP), then code points, also beyond the first 65,536.
        assert.deepStrictEqual(rows.map((row) => row.heading),
            ["A.CAP", "a.CAP", "B.cap", "b.CAP", "e.CAP", "Z.CAP", "\u00C9.CAP", "\uFF21.CAP", "\u{1F600}.CAP"]);
        await page.close();
    },

    async copy_to_a_stick(context) {
        const table = capsuleCases();
        const page = await openThePage(context, { served: true });
        await page.handPrivateFolderAsStick();
        await page.choose(writeFiles(context.folder, table.map((c) => [c.fileName, c.bytes])));
        await page.results(table.length);
        const given = table.filter((c) => c.savedAs !== null);
        assert.deepStrictEqual(given.map((c) => [c.fileName, c.savedAs]),
            [["X.CAP", "ABCDEFGH.CAP"], ["MISALIGNED.CAP", "ABCDEFGH.CAP"], ["._REAL.CAP", "REAL.CAP"],
                ["THEMECAP.CAP", "X.THEME.CAP"], ["TWODOTS.CAP", "A.B.CAP"], ["BOARD.CAP", "X570AP.CAP"],
                ["BARE.CAP", "BIOS"]],
            "the table's files with a stored name");
        assert.deepStrictEqual(await page.copyToStick(8), [
            "Wrote REAL.CAP, a copy of ._REAL.CAP.",
            "Wrote BIOS, a copy of BARE.CAP.",
            "Wrote X570AP.CAP, a copy of BOARD.CAP.",
            "Wrote ABCDEFGH.CAP, a copy of MISALIGNED.CAP.",
            "Wrote X.THEME.CAP, a copy of THEMECAP.CAP.",
            "Wrote A.B.CAP, a copy of TWODOTS.CAP.",
            "X.CAP was not copied: the stick already holds a file named ABCDEFGH.CAP, which the page never replaces.",
            "In the chosen folder: 6 files written, 1 refused.",
        ]);
        const bytesOf = (name) => table.find((c) => c.fileName === name).bytes.toString("hex");
        assert.deepStrictEqual(await page.stickState(),
            { "REAL.CAP": bytesOf("._REAL.CAP"), "ABCDEFGH.CAP": bytesOf("MISALIGNED.CAP"), "BIOS": bytesOf("BARE.CAP"),
                "X570AP.CAP": bytesOf("BOARD.CAP"), "X.THEME.CAP": bytesOf("THEMECAP.CAP"),
                "A.B.CAP": bytesOf("TWODOTS.CAP") },
            "only the first file storing the name is on the stick, with its exact bytes");
        await page.close();
    },

    async copy_to_a_stick_from_a_zip(context) {
        // A zip's deflated entry is unpacked whole for the copy, and written with its exact bytes.
        const missing = zipToolsMissing();
        if (missing)
            throw new CannotRun(missing);
        const images = namedImages("ZIPPED.CAP", "SECRET.CAP", "PYTHON.CAP");
        const page = await openThePage(context, { served: true });
        await page.handPrivateFolderAsStick();
        await page.choose([makeZips(context.folder, images)[4]]);
        assert.strictEqual((await page.results(1))[0].save, "Save as PYTHON.CAP");
        assert.deepStrictEqual(await page.copyToStick(2), ["Wrote PYTHON.CAP, a copy of python-deflated.zip \u203A " +
            "Y.CAP.", "In the chosen folder: 1 file written, 0 refused."]);
        assert.deepStrictEqual(await page.stickState(), { "PYTHON.CAP": images["PYTHON.CAP"].toString("hex") });
        await page.close();
    },

    async copy_to_a_stick_where_names_are_taken(context) {
        const images = namedImages("TAKEN.CAP", "OTHER.CAP", "DIR.CAP", "FREE.CAP");
        const page = await openThePage(context, { served: true });
        await page.handPrivateFolderAsStick();
        await page.putOnStick("TAKEN.CAP", Buffer.from("already on the stick"));
        // FAT takes names that differ only in case for one, so the page does too, and names the stick's spelling.
        await page.putOnStick("other.cap", Buffer.from("lower case"));
        await page.putOnStick("DIR.CAP", null);
        const before = await page.stickState();
        await page.choose(writeFiles(context.folder, [["A.CAP", images["TAKEN.CAP"]], ["B.CAP", images["OTHER.CAP"]],
            ["C.CAP", images["DIR.CAP"]], ["D.CAP", images["FREE.CAP"]]]));
        await page.results(4);
        const refused = (file, what, name) =>
            `${file} was not copied: the stick already holds a ${what} named ${name}, which the page never replaces.`;
        assert.deepStrictEqual(await page.copyToStick(5), [
            refused("A.CAP", "file", "TAKEN.CAP"),
            refused("B.CAP", "file", "other.cap"),
            refused("C.CAP", "folder", "DIR.CAP"),
            "Wrote FREE.CAP, a copy of D.CAP.",
            "In the chosen folder: 1 file written, 3 refused.",
        ]);
        assert.deepStrictEqual(await page.stickState(), { ...before, "FREE.CAP": images["FREE.CAP"].toString("hex") },
            "nothing on the stick was replaced");
        // A second copy finds every name taken, its own earlier copy among them.
        assert.deepStrictEqual((await page.copyToStick(5)).slice(3),
            [refused("D.CAP", "file", "FREE.CAP"), "In the chosen folder: 0 files written, 4 refused."]);
        await page.close();
    },

    async copy_refused_by_the_browser(context) {
        // The browser's answers, given by stand-ins for its picker and its folder: a closed picker and a refused
        // question end alike in an AbortError; a policy's refusal is a NotAllowedError, a refused permission
        // "denied"; a full stick refuses the write halfway, and no part of the file stays behind.
        const images = namedImages("FULL.CAP");
        const page = await openThePage(context, { served: true });
        await page.choose(writeFiles(context.folder, [["X.CAP", images["FULL.CAP"]]]));
        await page.results(1);
        const notChosen = "Nothing was copied: no folder was chosen, or the browser was not allowed to write to it. " +
            "To copy, choose \u201CCopy to a USB stick\u2026\u201D again, pick the stick's root folder, and answer " +
            "yes when the browser asks whether the page may edit files there.";
        const notAllowed = "Nothing was copied: the browser did not allow the page to write to that folder. To allow " +
            "it, choose \u201CCopy to a USB stick\u2026\u201D again and answer yes when the browser asks whether the " +
            "page may edit files there.";
        const answers = [
            ["abort", [notChosen]],
            ["policy", [notAllowed]],
            ["denied", [notAllowed]],
            ["full", ["X.CAP was not copied: the stick has no room for FULL.CAP, which takes 1.0 KB. Make room on " +
                "the stick, or use a larger one.", "In the chosen folder: 0 files written, 1 refused."]],
        ];
        for (const [answer, lines] of answers) {
            await page.evaluate((how) => {
                window.showDirectoryPicker = async () => {
                    if (how === "abort")
                        throw new DOMException("The user aborted a request.", "AbortError");
                    if (how === "policy")
                        throw new DOMException("The request is not allowed.", "NotAllowedError");
                    const root = await navigator.storage.getDirectory();
                    if (how === "denied")
                        return { name: "", requestPermission: async () => "denied" };
                    // The stick's root, whose files take a few bytes and then find it full.
                    return {
                        name: "",
                        kind: "directory",
                        requestPermission: async () => "granted",
                        keys: () => root.keys(),
                        removeEntry: (name) => root.removeEntry(name),
                        getFileHandle: async (name, options) => {
                            const handle = await root.getFileHandle(name, options);
                            return {
                                kind: "file",
                                name,
                                getFile: () => handle.getFile(),
                                createWritable: async () => {
                                    const writable = await handle.createWritable();
                                    return {
                                        write: async (data) => {
                                            await writable.write(data.slice(0, 100));
                                            throw new DOMException("The quota has been exceeded.",
                                                "QuotaExceededError");
                                        },
                                        close: () => writable.close(),
                                        abort: () => writable.abort(),
                                    };
                                },
                            };
                        },
                    };
                };
            }, answer);
            assert.deepStrictEqual(await page.copyToStick(lines.length), lines, answer);
        }
        assert.deepStrictEqual(await page.stickState(), {}, "a part of the copy stayed on the stick");
        await page.close();
    },

    async other_files_are_left_alone(context) {
        const image = namedImages("CAPSULE.CAP")["CAPSULE.CAP"];
        const page = await openThePage(context, { served: true });
        await page.handPrivateFolderAsStick();
        await page.choose(writeFiles(context.folder, [["notes.txt", "read me"], ["X.CAPX", image], ["Y.cap.txt", image],
            ["lower.cap", image]]));
        const rows = await page.results(4);
        // A file that is no capsule by its name says what to choose instead, and shows no line of the tool, which
        // never looks at it.
        const alone = sentences().notCapsuleName.page;
        assert.deepStrictEqual(rows.map((row) => [row.heading, row.outcome, row.lines, row.save]), [
            ["lower.cap", "Ready for the stick: save it as CAPSULE.CAP.", ["lower.cap ===> CAPSULE.CAP"],
                "Save as CAPSULE.CAP"],
            ["notes.txt", alone, [], null],
            ["X.CAPX", alone, [], null],
            ["Y.cap.txt", alone, [], null],
        ]);
        assert.deepStrictEqual(await page.copyToStick(2),
            ["Wrote CAPSULE.CAP, a copy of lower.cap.", "In the chosen folder: 1 file written, 0 refused."]);
        assert.deepStrictEqual(Object.keys(await page.stickState()), ["CAPSULE.CAP"]);
        await page.close();
    },

    async memory_is_given_back(context) {
        // A WebAssembly heap never shrinks: after a 300 MiB file and then a 1 KiB one, the page and its workers
        // hold about what they held before the first.
        const image = namedImages("BIG.CAP")["BIG.CAP"];
        const big = sparseFile(context.folder, "BIG.CAP", image, 300 << 20);
        const [small] = writeFiles(context.folder, [["SMALL.CAP", image]]);
        const workers = [];
        const page = await openThePage(context, {
            beforeLoad: (tab) => tab.on("workercreated", (worker) => workers.push(worker)),
        });
        // What the renderers hold, the page's and its workers' (a dedicated worker runs in its page's renderer):
        // the protocol names their processes, and the system tells how much memory of their own each has in use.
        const browserSession = await context.browser.target().createCDPSession();
        const held = async () => {
            const { processInfo } = await browserSession.send("SystemInfo.getProcessInfo");
            let total = 0;
            for (const info of processInfo.filter((process) => process.type === "renderer")) {
                const status = fs.readFileSync(`/proc/${info.id}/status`, "utf8");
                total += Number(/^RssAnon:\s+(\d+) kB/m.exec(status)[1]) * 1024;
            }
            return total;
        };
        await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
        const before = await held();
        await page.choose([big]);
        assert.deepStrictEqual((await page.results(1))[0].lines, ["BIG.CAP ===> BIG.CAP"]);
        await page.choose([small]);
        assert.deepStrictEqual((await page.results(1))[0].lines, ["SMALL.CAP ===> BIG.CAP"]);
        await page.session.send("HeapProfiler.collectGarbage");
        for (const worker of workers)
            await worker.client.send("HeapProfiler.collectGarbage").catch(() => {});
        const after = await held();
        console.log(`memory of the page and its workers: ${(before / 1048576).toFixed(1)} MiB before, ` +
            `${(after / 1048576).toFixed(1)} MiB after a 300 MiB file and a 1 KiB one`);
        assert.ok(after - before < 64 << 20, `the tab kept ${((after - before) / 1048576).toFixed(1)} MiB`);
        await page.close();
    },

    async nothing_shows_that_cannot_work(context) {
        // With JavaScript off, without WebAssembly, without workers, and where a policy keeps the worker's core
        // from starting: one line says what is missing, and no control shows.
        const expectations = [
            ["javascript", "This page needs JavaScript to read the capsule"],
            ["webassembly", "This browser cannot run the page: it has no WebAssembly."],
            ["workers", "This browser cannot run the page: it has no workers."],
            ["policy", "This browser cannot run the page: its policy does not let the page start its scanner"],
        ];
        for (const [what, line] of expectations) {
            const watch = new Watch();
            const file = setting("CORVANTELIS_PAGE");
            let url = pathToFileURL(file).href;
            if (what === "policy") {
                // A host's own policy on top of the page's: no WebAssembly may be compiled.
                const server = await serve({ "/page.html": fs.readFileSync(file) },
                    { "Content-Security-Policy": "script-src 'unsafe-inline'" });
                context.servers.push(server);
                url = server.url("/page.html");
            }
            const { tab } = await openTab(context, "about:blank", watch);
            if (what === "javascript")
                await tab.page.setJavaScriptEnabled(false);
            if (what === "webassembly")
                await tab.page.evaluateOnNewDocument(() => delete window.WebAssembly);
            if (what === "workers")
                await tab.page.evaluateOnNewDocument(() => delete window.Worker);
            await tab.goto(url);
            const page = new PageUnderTest(context, tab, url, watch);
            if (what !== "javascript")
                await page.waitFor("the page to give up", () => Array.from(document.querySelectorAll(".problem"))
                    .some((problem) => problem.getClientRects().length > 0));
            await sleep(300);
            const problems = await page.visibleProblems();
            assert.strictEqual(problems.length, 1, `${what}: ${JSON.stringify(problems)}`);
            assert.ok(problems[0].includes(line), `${what}: ${problems[0]}`);
            assert.deepStrictEqual(await page.visibleControls(), [], `${what}: controls show`);
            await tab.page.close();
        }
    },

    async keyboard_labels_and_announcements(context) {
        const image = namedImages("ABCDEFGH.CAP")["ABCDEFGH.CAP"];
        const [file] = writeFiles(context.folder, [["X.CAP", image]]);
        const page = await openThePage(context);
        const tab = page.tab.page;
        const focusOn = async (selector) => {
            for (let presses = 0; presses < 30; ++presses) {
                const focused = (s) => document.activeElement !== null && document.activeElement.matches(s);
                if (await page.evaluate(focused, selector))
                    return;
                await tab.keyboard.press("Tab");
            }
            throw new Error(`the keyboard never reached ${selector}`);
        };
        // The file chooser that Enter opens is taken over through the protocol, and answered with the file; the
        // take-over is in force once its command has been answered.
        await page.session.send("Page.enable");
        await page.session.send("Page.setInterceptFileChooserDialog", { enabled: true });
        const opened = new Promise((resolve, reject) => {
            const timer = setTimeout(() => reject(new Error("Enter opened no file chooser")), waitLimit);
            page.session.once("Page.fileChooserOpened", (event) => {
                clearTimeout(timer);
                resolve(event);
            });
        });
        await focusOn("#choose-files");
        await tab.keyboard.press("Enter");
        const { backendNodeId, mode } = await opened;
        assert.strictEqual(mode, "selectMultiple");
        await page.session.send("DOM.setFileInputFiles", { backendNodeId, files: [file] });
        await page.results(1);
        await focusOn("button.save");
        await tab.keyboard.press("Enter");
        assert.strictEqual((await page.nextSave(image.length)).name, "ABCDEFGH.CAP");
        // Every control has a name a screen reader can say, and each result is announced.
        const { nodes } = await page.session.send("Accessibility.getFullAXTree");
        const controls = ["button", "textbox", "progressbar"];
        const unnamed = nodes.filter((node) => !node.ignored && node.role && controls.includes(node.role.value) &&
            !(node.name && node.name.value));
        assert.deepStrictEqual(unnamed, [], "controls without a name");
        const announced = await page.evaluate(() => {
            const log = document.getElementById("announcer");
            return { live: log.getAttribute("aria-live"), role: log.getAttribute("role"), text: log.textContent };
        });
        assert.deepStrictEqual({ live: announced.live, role: announced.role }, { live: "polite", role: "log" });
        assert.ok(announced.text.includes("X.CAP: Ready for the stick: save it as ABCDEFGH.CAP."),
            `not announced: ${announced.text}`);
        await page.close();
    },

    async no_request_leaves_the_page(context) {
        // A whole run from a static host: choosing, saving and copying; the watch sees the page and its workers.
        const table = capsuleCases();
        const page = await openThePage(context, { served: true });
        await page.handPrivateFolderAsStick();
        await page.choose(writeFiles(context.folder, table.map((c) => [c.fileName, c.bytes])));
        const rows = await page.results(table.length);
        await page.clickSave(rows.findIndex((row) => row.save !== null));
        await page.nextSave();
        await page.copyToStick(table.filter((c) => c.savedAs !== null).length + 1);
        await page.close();
    },

    async the_watch_sees_requests_and_breaches(context) {
        // The watch itself: a page and a worker that make requests from their first instruction on, and a page and
        // a worker that breach a policy, must all be seen, or the cases above would pass for want of looking.
        const workerCode = "fetch(self.location.origin + '/from-worker').catch(() => {});";
        const script = `new Worker(URL.createObjectURL(new Blob([${JSON.stringify(workerCode)}])));
            const image = document.createElement('img'); image.src = '/from-page.png'; document.body.append(image);`;
        const policy = "default-src 'none'; script-src 'unsafe-inline'; worker-src blob:";
        const server = await serve({
            "/open.html": `<!DOCTYPE html><title>open</title><body><script>${script}</script>`,
            "/closed.html": `<!DOCTYPE html><meta http-equiv="Content-Security-Policy" content="${policy}">` +
                `<title>closed</title><body><script>${script}</script>`,
        });
        context.servers.push(server);
        const open = new Watch();
        const openTabbed = await openTab(context, server.url("/open.html"), open);
        // A browser asks a host for its icon by itself; the page has no part in that request.
        const seen = () => open.strayRequests(server.url("/open.html"))
            .filter((request) => !request.url.endsWith("/favicon.ico"))
            .map((request) => [request.where.split(" ")[0], new URL(request.url).pathname])
            .sort();
        await until(() => seen().length >= 2, "the watch to see the page's and the worker's requests");
        assert.deepStrictEqual(seen(), [["page", "/from-page.png"], ["worker", "/from-worker"]],
            JSON.stringify(open.requests));
        await openTabbed.tab.page.close();
        const closed = new Watch();
        await openTab(context, server.url("/closed.html"), closed);
        const breached = (where, directive) => closed.violations.some((text) => text.startsWith(where) &&
            text.includes(directive));
        await until(() => breached("page", "img-src") && breached("worker", "connect-src"),
            "breaches in the page and in its worker");
        const breaches = closed.violations.join("\n");
        assert.match(breaches, /^page: .*img-src/m, breaches);
        assert.match(breaches, /^worker .*connect-src/m, breaches);
    },
};

// --- what Firefox's watch sees ---

const firefoxOnly = {
    async the_watch_sees_requests_and_breaches(context) {
        // Firefox's watch: the requests of a page and of its worker from their first instruction on, and a breach
        // of the page's policy, must be seen, or its cases would pass for want of looking.
        const workerCode = "fetch(self.location.origin + '/from-worker').catch(() => {});";
        const script = `new Worker(URL.createObjectURL(new Blob([${JSON.stringify(workerCode)}])));
            const image = document.createElement('img'); image.src = '/from-page.png'; document.body.append(image);`;
        const policy = "default-src 'none'; script-src 'unsafe-inline'; worker-src blob:";
        const server = await serve({
            "/open.html": `<!DOCTYPE html><title>open</title><body><script>${script}</script>`,
            "/closed.html": `<!DOCTYPE html><meta http-equiv="Content-Security-Policy" content="${policy}">` +
                `<title>closed</title><body><script>${script}</script>`,
        });
        context.servers.push(server);
        const open = new Watch();
        const opened = await openTab(context, server.url("/open.html"), open);
        const seen = () => open.strayRequests(server.url("/open.html")).map((request) => new URL(request.url).pathname)
            .sort();
        await until(() => seen().length >= 2, "the watch to see the page's and the worker's requests");
        assert.deepStrictEqual(seen(), ["/from-page.png", "/from-worker"], JSON.stringify(open.requests));
        assert.strictEqual(open.workers, 1);
        await opened.tab.page.close();
        const closed = await openTab(context, server.url("/closed.html"), new Watch());
        await until(async () => (await closed.tab.evaluate(() => window.violationsSeen)).length > 0,
            "the page's breach");
        assert.match((await closed.tab.evaluate(() => window.violationsSeen)).join("\n"), /^page: img-src/m);
    },
};

// --- measurements taken by hand (`node page_test.js --measure ENGINE.NAME`), which no ctest case runs: how long
// the page's own thread was held and how much memory the browser took, for a large capsule chosen bare or inside a
// zip, from the choice to the end of its saved copy ---

// The memory of a process and of all its descendants, and of the renderers among Chromium's, from /proc.
function treeMemory(rootPid) {
    const children = new Map();
    for (const name of fs.readdirSync("/proc").filter((entry) => /^\d+$/.test(entry))) {
        let stat = "";
        try {
            stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
        } catch {
            continue;
        }
        const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
        if (!children.has(parent))
            children.set(parent, []);
        children.get(parent).push(Number(name));
    }
    let total = 0;
    let renderers = 0;
    const byProgram = {};
    const visit = (pid) => {
        try {
            const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
            const anon = Number((/^RssAnon:\s+(\d+) kB/m.exec(status) || [0, 0])[1]) * 1024;
            total += anon;
            const program = /^Name:\s+(.*)$/m.exec(status)[1];
            byProgram[program] = (byProgram[program] || 0) + anon;
            if (fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("--type=renderer"))
                renderers += anon;
        } catch {
            // gone meanwhile
        }
        for (const child of children.get(pid) || [])
            visit(child);
    };
    visit(rootPid);
    return { total, renderers, byProgram };
}

// The bytes of a large capsule: blocks alternately random and zero, so that its zip is about half its size, with
// the usual image at its end.
function writeLargeCapsule(file, size, image) {
    const block = 1 << 20;
    const out = fs.openSync(file, "w");
    const zeros = Buffer.alloc(block);
    for (let at = 0; at < size - image.length; at += block) {
        const length = Math.min(block, size - image.length - at);
        fs.writeSync(out, (at / block) % 2 === 0 ? require("crypto").randomBytes(length) : zeros.subarray(0, length));
    }
    fs.writeSync(out, image);
    fs.closeSync(out);
}

async function measureLarge(context, zipped) {
    const size = Number(process.env.CORVANTELIS_MEASURE_MIB || 1024) * 1048576;
    const image = namedImages("LARGE.CAP")["LARGE.CAP"];
    const capsule = path.join(context.folder, "LARGE.CAP");
    writeLargeCapsule(capsule, size, image);
    let chosen = capsule;
    if (zipped) {
        chosen = path.join(context.folder, "large.zip");
        childProcess.execFileSync("zip", ["-q", "-X", "-1", chosen, "LARGE.CAP"],
            { cwd: context.folder, timeout: 600000 });
        fs.rmSync(capsule);
    }
    const rootPid = context.engine === "webkit" ? context.programs[context.programs.length - 1].pid
        : context.browser.process().pid;
    const page = await openThePage(context);
    await page.evaluate(() => {
        window.held = { gap: 0, task: 0, last: performance.now() };
        setInterval(() => {
            const now = performance.now();
            window.held.gap = Math.max(window.held.gap, now - window.held.last);
            window.held.last = now;
        }, 50);
        if (typeof PerformanceObserver === "function" &&
            (PerformanceObserver.supportedEntryTypes || []).includes("longtask")) {
            new PerformanceObserver((list) => {
                for (const entry of list.getEntries())
                    window.held.task = Math.max(window.held.task, entry.duration);
            }).observe({ type: "longtask" });
        }
    });
    const heldSince = () => page.evaluate(() => {
        const found = { gap: window.held.gap, task: window.held.task };
        window.held.gap = 0;
        window.held.task = 0;
        return found;
    });
    const mib = (bytes) => (bytes / 1048576).toFixed(0);
    const byProgram = (memory) => Object.entries(memory.byProgram).filter(([, bytes]) => bytes >= 32 << 20)
        .map(([program, bytes]) => `${program} ${mib(bytes)} MiB`).join(", ");
    let peak = { total: 0, renderers: 0, byProgram: {} };
    const sampler = setInterval(() => {
        const now = treeMemory(rootPid);
        peak = { total: Math.max(peak.total, now.total), renderers: Math.max(peak.renderers, now.renderers),
            byProgram: now.total > peak.total ? now.byProgram : peak.byProgram };
    }, 100);
    try {
        await sleep(1000);
        const before = treeMemory(rootPid);
        await heldSince();
        let started = Date.now();
        await page.choose([chosen]);
        const [row] = await page.results(1);
        assert.deepStrictEqual(row.lines, ["LARGE.CAP ===> LARGE.CAP"]);
        const read = { ms: Date.now() - started, ...(await heldSince()), peak };
        peak = { total: 0, renderers: 0, byProgram: {} };
        started = Date.now();
        await page.clickSave(0);
        const download = await context.downloads.next(size);
        const saved = { ms: Date.now() - started, ...(await heldSince()), peak };
        await sleep(5000);
        const after = treeMemory(rootPid);
        // The copy's blob URL, which holds its bytes, is let go a minute after the click.
        await sleep(60000);
        const later = treeMemory(rootPid);
        const report = (what, phase) => `${what}: ${phase.ms} ms, longest timer gap ${phase.gap.toFixed(0)} ms` +
            (context.engine === "chromium" ? `, longest task ${phase.task.toFixed(0)} ms` : "") +
            `, peak ${mib(phase.peak.total)} MiB` +
            (context.engine === "chromium" ? ` (renderers ${mib(phase.peak.renderers)} MiB)` : "") +
            ` [${byProgram(phase.peak)}]`;
        console.log(`${context.engine}, ${mib(size)} MiB ${zipped ? "inside a zip" : "bare"}, saved as ` +
            `${download.name}:\n  before: ${mib(before.total)} MiB` +
            (context.engine === "chromium" ? ` (renderers ${mib(before.renderers)} MiB)` : "") +
            `\n  ${report("read and scanned", read)}\n  ${report("saved", saved)}\n  5 s after the save: ` +
            `${mib(after.total)} MiB` +
            (context.engine === "chromium" ? ` (renderers ${mib(after.renderers)} MiB)` : "") +
            `\n  65 s after the save: ${mib(later.total)} MiB` +
            (context.engine === "chromium" ? ` (renderers ${mib(later.renderers)} MiB)` : "") +
            ` [${byProgram(later)}]`);
    } finally {
        clearInterval(sampler);
        await page.close();
    }
}

// How long the page takes to load from disk, side by side with another build of it (CORVANTELIS_PAGE_BEFORE) in the
// same rounds, each round loading both in turn: the time from the navigation's start to the end of its load event,
// and to the page's controls showing (once its worker has started its core), in milliseconds, the median of the
// rounds. A measurement to read, not a test.
async function measureLoad(context, rounds = 9) {
    const pages = { before: setting("CORVANTELIS_PAGE_BEFORE"), after: setting("CORVANTELIS_PAGE") };
    const times = { before: [], after: [] };
    for (let round = 0; round < rounds; ++round) {
        for (const which of round % 2 === 0 ? ["before", "after"] : ["after", "before"]) {
            const url = pathToFileURL(pages[which]).href;
            const { tab } = await openTab(context, url, new Watch());
            const page = new PageUnderTest(context, tab, url, new Watch());
            await page.waitFor("the controls to show", () => {
                if (!document.getElementById("ready").hidden && window.shownAt === undefined)
                    window.shownAt = performance.now();
                return window.shownAt !== undefined;
            });
            times[which].push(await page.evaluate(() => [performance.getEntriesByType("navigation")[0].loadEventEnd,
                window.shownAt]));
            if (tab.page)
                await tab.page.close();
        }
    }
    const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
    for (const which of ["before", "after"]) {
        const size = fs.statSync(pages[which]).size;
        console.log(`${context.engine} ${which} (${size} bytes): load event ended at ` +
            `${median(times[which].map((t) => t[0])).toFixed(1)} ms, controls shown by ` +
            `${median(times[which].map((t) => t[1])).toFixed(1)} ms (median of ${rounds})`);
    }
}

const measures = {};
for (const engine of ["chromium", "firefox", "webkit"]) {
    measures[`${engine}.load_time`] = { engine, run: (context) => measureLoad(context) };
    measures[`${engine}.large_zip_entry`] = { engine, run: (context) => measureLarge(context, true) };
    measures[`${engine}.large_bare_capsule`] = { engine, run: (context) => measureLarge(context, false) };
}

// --- the page in each of its languages ---

// The pieces of text a sentence of one language shows as text nodes: its words between values, code and counts, a
// button's name, and a count's forms with "#" for the number.
async function pieces(texts) {
    const { sentenceParts } = await sentenceGrammar;
    const found = new Set();
    for (const sentence of [...Object.values(texts.kinds), ...Object.values(texts.notes)]) {
        for (const part of sentenceParts(sentence)) {
            for (const text of part.text !== undefined ? [part.text] : part.button !== undefined ? [part.button]
                : part.count !== undefined ? Object.values(part.forms) : []) {
                if (text.trim() !== "")
                    found.add(text.trim());
            }
        }
    }
    return found;
}

// The text the page shows in a language it speaks, which must all be that language's: every text node but the
// tool's own lines (marked English), the names of files, code, numbers, the language control (each language named in
// itself) and the log of announcements (copies of what is shown); the accessible names the page gives; the title.
async function expectSpoken(page, tag, texts) {
    const shown = await page.evaluate(() => {
        const skipped = (node) => node.closest("style, script, noscript, bdi.name, code, [lang='en'], #language, " +
            "#announcer") !== null;
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        const said = [];
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            if (!skipped(node.parentElement) && node.textContent.trim() !== "")
                said.push(node.textContent.trim());
        }
        return { said, lang: document.documentElement.lang, chosen: document.getElementById("language").value,
            title: document.title, labels: Array.from(document.querySelectorAll("[data-say-label]"),
                (node) => node.getAttribute("aria-label")) };
    });
    const known = await pieces(texts);
    // The page's name, the sign between the parts of a card's name, numbers and percents say nothing of a language.
    const neutral = (text) => text === "Corvantelis" || text === "\u203A" || /^[\d\s.,:%\u00A0\u202F]+$/.test(text);
    const foreign = shown.said.filter((text) => !neutral(text) && !known.has(text) &&
        !known.has(text.replace(/\d+/g, "#")));
    assert.deepStrictEqual(foreign, [], `the page in ${tag} shows text of no sentence of that language`);
    assert.deepStrictEqual([shown.lang, shown.chosen], [tag, tag], "the page's language and its choice");
    const [titleStart, titleEnd] = texts.notes.pageTitle.split("{version}");
    assert.ok(shown.title.startsWith(titleStart) && shown.title.endsWith(titleEnd),
        `the title in ${tag}: ${shown.title}`);
    for (const label of shown.labels)
        assert.ok(Object.values(texts.notes).includes(label), `the accessible name "${label}" in ${tag}`);
}

// A choice of one of each outcome: a capsule ready for the stick, one whose name is refused, and a zip made on a
// Mac (a capsule and macOS's own data).
function mixedChoice(context) {
    const missing = zipToolsMissing();
    if (missing)
        throw new CannotRun(missing);
    const table = capsuleCases();
    const pick = (name) => [name, table.find((c) => c.fileName === name).bytes];
    return { paths: [...writeFiles(context.folder, [pick("X.CAP"), pick("SLASH.CAP")]),
        makeMacZips(context.folder)[0]], cards: 5 };
}

// Chooses the language of tag with the page's control, as a reader does.
async function chooseLanguage(page, tag) {
    await page.evaluate((chosen) => {
        const control = document.getElementById("language");
        control.value = chosen;
        control.dispatchEvent(new Event("change", { bubbles: true }));
    }, tag);
}

// What nothing may be: wider than the window, or an element whose text is cut off by its box.
async function expectNothingCut(page, where) {
    const cut = await page.evaluate(() => [
        ...(document.documentElement.scrollWidth > window.innerWidth ? ["the page"] : []),
        ...Array.from(document.querySelectorAll("h1, h2, h3, p, li, button, select, label, summary"))
            .filter((node) => node.offsetParent !== null && node.closest(".visually-hidden") === null &&
                node.scrollWidth > node.clientWidth + 1)
            .map((node) => `${node.tagName} ${node.textContent.slice(0, 40)}`)]);
    assert.deepStrictEqual(cut, [], `something overflows or is cut ${where}`);
}

// The page in the language the browser reports first (given as the browser gives it): every sentence in that
// language before a choice and after it, the cards' outcomes as that language says them, then the same after the
// reader chooses another language with the page's control, the cards kept; axe finds nothing in either. Where shots
// is set, the cards at a desktop's and a phone's width are photographed, and nothing may overflow or be cut.
async function speaks(context, tag, { shots = false } = {}) {
    const all = languageTexts();
    const texts = all[tag];
    const page = await openThePage(context, { viewport: { width: 1100, height: 900 } });
    await expectSpoken(page, tag, texts);
    const { paths, cards } = mixedChoice(context);
    await page.choose(paths);
    const rows = await page.results(cards);
    const ready = rows.find((row) => row.heading === "X.CAP");
    const storedName = ready.lines.join("\n").match(/===> (\S+)/)[1];
    assert.deepStrictEqual([ready.outcome, ready.save], [texts.kinds.storedName.replace("{name}", storedName),
        texts.notes.saveAs.replace("{name}", storedName)], "the ready card's sentence and button");
    assert.strictEqual(rows.find((row) => row.heading === "SLASH.CAP").outcome, texts.kinds.notApplicable,
        "the refused card's sentence");
    await expectSpoken(page, tag, texts);
    await page.expectNoAxeViolations(`the page in ${tag}`);
    if (shots) {
        const folder = setting("CORVANTELIS_SCREENSHOTS");
        fs.mkdirSync(folder, { recursive: true });
        await expectNothingCut(page, `in ${tag} at a desktop's width`);
        await page.tab.screenshot(path.join(folder, `page-${context.engine}-${tag}-desktop.png`));
        await page.tab.page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2 });
        await page.evaluate(() => window.scrollTo(0, document.getElementById("results").offsetTop));
        await expectNothingCut(page, `in ${tag} at a phone's width`);
        await page.tab.screenshot(path.join(folder, `page-${context.engine}-${tag}-phone.png`));
        await page.tab.page.setViewport({ width: 1100, height: 900 });
    }
    const other = tag === "en" ? "de" : "en";
    await chooseLanguage(page, other);
    const after = await page.results(cards);
    assert.deepStrictEqual(after.map((row) => [row.heading, row.mark, row.lines]),
        rows.map((row) => [row.heading, row.mark, row.lines]), "the cards after a change of language");
    assert.notDeepStrictEqual(after.map((row) => row.outcome), rows.map((row) => row.outcome),
        "the cards' sentences after a change of language");
    await expectSpoken(page, other, all[other]);
    // The choice lasts for the visit: the page keeps nothing of it.
    assert.deepStrictEqual(await page.evaluate(() => [localStorage.length, sessionStorage.length, document.cookie]),
        [0, 0, ""], "what the page kept of the choice");
    await page.expectNoAxeViolations(`the page changed from ${tag} to ${other}`);
    await page.close();
}

// The browsers' own tags for each language the page has, as a reader's browser reports them, so that the page's
// choice among its own tags is what the cases see.
const browserLanguages = { en: "en-US,en", de: "de-DE,de", fr: "fr-FR,fr", es: "es-ES,es", "pt-BR": "pt-BR,pt",
    it: "it-IT,it", pl: "pl-PL,pl", ru: "ru-RU,ru", uk: "uk-UA,uk", tr: "tr-TR,tr", ja: "ja-JP,ja", ko: "ko-KR,ko",
    "zh-Hans": "zh-CN,zh", "zh-Hant": "zh-TW,zh" };
const webkitLocales = { de: "de_DE.UTF-8", ja: "ja_JP.UTF-8", ru: "ru_RU.UTF-8" };
const photographed = ["de", "ja", "ru"];

const languageCases = {};
for (const tag of Object.keys(browserLanguages)) {
    languageCases[`chromium.speaks_${tag}`] = { engine: "chromium", options: { language: browserLanguages[tag] },
        run: (context) => speaks(context, tag, { shots: photographed.includes(tag) }) };
}
for (const tag of Object.keys(webkitLocales)) {
    languageCases[`firefox.speaks_${tag}`] = { engine: "firefox", options: { language: browserLanguages[tag] },
        run: (context) => speaks(context, tag) };
    languageCases[`webkit.speaks_${tag}`] = { engine: "webkit", options: { locale: webkitLocales[tag] },
        run: (context) => speaks(context, tag) };
}
// Under the C locale (C.UTF-8, Debian's own) WebKit reports the language "C", which is no language tag: the page
// speaks English, and its close finds no error.
languageCases["webkit.c_locale_speaks_english"] = { engine: "webkit", options: { locale: "C.UTF-8" },
    run: async (context) => {
        const page = await openThePage(context);
        assert.deepStrictEqual(await page.evaluate(() => navigator.languages), ["C"], "what WebKit reports");
        await expectSpoken(page, "en", languageTexts().en);
        await page.close();
    } };

const cases = {};
for (const engine of ["chromium", "firefox", "webkit"]) {
    for (const [name, run] of Object.entries(everyEngine))
        cases[`${engine}.${name}`] = { engine, run };
}
for (const [name, run] of Object.entries(chromiumOnly))
    cases[`chromium.${name}`] = { engine: "chromium", run };
for (const [name, run] of Object.entries(firefoxOnly))
    cases[`firefox.${name}`] = { engine: "firefox", run };
Object.assign(cases, languageCases);

// Starts the case's browser; restart starts it again, as some engines take a setting such as dark mode only then.
async function startEngine(context, options = {}) {
    if (context.engine === "webkit") {
        context.downloadFolder = path.join(context.folder, `home${options.dark ? "-dark" : ""}`);
        context.driver = await startWebKit(context, context.downloadFolder, options);
        context.downloads = catchFolderDownloads(context.downloadFolder);
        return;
    }
    context.downloadFolder = path.join(context.folder, `downloads${options.dark ? "-dark" : ""}`);
    fs.mkdirSync(context.downloadFolder, { recursive: true });
    context.browser = await startPuppeteer(context.engine, context.folder, context.downloadFolder, options);
    context.downloads = context.engine === "chromium"
        ? await catchChromiumDownloads(context.browser, context.downloadFolder)
        : catchFolderDownloads(context.downloadFolder);
}

async function stopEngine(context) {
    if (context.driver)
        await context.driver.quit().catch(() => {});
    if (context.browser)
        await context.browser.close().catch(() =>
            context.browser.process() && context.browser.process().kill("SIGKILL"));
    context.driver = null;
    context.browser = null;
    for (const program of context.programs.splice(0))
        await endProgram(program);
}

async function runCase(name, limit = caseLimit) {
    const { engine, run, options = {} } = cases[name] || measures[name];
    const context = { engine, folder: freshFolder(name), browser: null, driver: null, servers: [], programs: [] };
    context.restart = async (changed) => {
        await stopEngine(context);
        await startEngine(context, { ...options, ...changed });
    };
    const watchdog = setTimeout(() => {
        console.error(`page.${name}: the case did not end within ${limit / 1000} s`);
        if (context.browser && context.browser.process())
            context.browser.process().kill("SIGKILL");
        for (const program of context.programs) {
            try {
                process.kill(-program.pid, "SIGKILL");
            } catch {
                // gone already
            }
        }
        process.exit(1);
    }, limit);
    try {
        await startEngine(context, options);
        await run(context);
    } finally {
        await stopEngine(context);
        for (const server of context.servers)
            await server.close();
        fs.rmSync(context.folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
        clearTimeout(watchdog);
    }
}

const [which, target] = process.argv.slice(2);
if (which === "--list") {
    console.log(Object.keys(cases).join("\n"));
} else if (which === "--make-firefox-profile") {
    const missing = engineMissing("firefox");
    if (missing) {
        console.log(`skipped: ${missing}`);
        process.exit(process.env.CORVANTELIS_EVERY_CASE_MUST_RUN === "1" ? 1 : skipped);
    }
    makeFirefoxProfile(target).then(() => process.exit(0), (error) => {
        console.error(`making the Firefox profile failed: ${error.stack || error}`);
        process.exit(1);
    });
} else if (which === "--measure" && target in measures) {
    runCase(target, 1200000).then(() => process.exit(0), (error) => {
        console.error(`${target}: FAILED\n${error.stack || error}`);
        process.exit(1);
    });
} else if (!(which in cases)) {
    console.error(`usage: page_test.js ENGINE.CASE | --list\ncases: ${Object.keys(cases).join(" ")}`);
    process.exit(2);
} else {
    const missing = engineMissing(cases[which].engine);
    if (missing && process.env.CORVANTELIS_EVERY_CASE_MUST_RUN === "1") {
        console.error(`page.${which}: FAILED: ${missing}, and every case must run on this machine`);
        process.exit(1);
    } else if (missing) {
        console.log(`skipped: ${missing}`);
        process.exit(skipped);
    }
    // The process ends with the case, whatever it may have left waiting.
    runCase(which).then(() => {
        console.log(`page.${which}: passed`);
        process.exit(0);
    }, (error) => {
        if (error instanceof CannotRun && process.env.CORVANTELIS_EVERY_CASE_MUST_RUN !== "1") {
            console.log(`skipped: ${error.message}`);
            process.exit(skipped);
        }
        console.error(`page.${which}: FAILED\n${error.stack || error}`);
        process.exit(1);
    });
}
