// The page's cases in headless Chromium, one per test: `node page_test.js CASE` runs one, `--list` names them all.
// Every case watches each request and each breach of the policy, and fails on any but the document's own load.
"use strict";

const assert = require("assert");
const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");
const { pathToFileURL } = require("url");

const { waitLimit, until, freshFolder, startBrowser, Watch, serve, openPage, catchDownloads } = require("./browser");

// A whole case, start to end, is stopped after this; ctest's own limit for it is longer.
const caseLimit = 200000;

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

// Writes each file (name to bytes) into a folder of its own below folder, so that names may repeat; the paths.
function writeFiles(folder, files) {
    return files.map(([name, bytes], index) => {
        const file = path.join(folder, `file-${index}`, name);
        fs.mkdirSync(path.dirname(file), { recursive: true });
        fs.writeFileSync(file, bytes);
        return file;
    });
}

// --- the page as a user meets it ---

class PageUnderTest {
    constructor(opened, documentUrl, watch) {
        Object.assign(this, opened);
        this.documentUrl = documentUrl;
        this.watch = watch;
    }

    async waitFor(what, test, ...args) {
        try {
            await this.page.waitForFunction(test, { timeout: waitLimit, polling: 50 }, ...args);
        } catch (error) {
            throw new Error(`waiting for ${what}: ${error.message}`);
        }
    }

    async started() {
        await this.waitFor("the page's script to start", () => !document.getElementById("ready").hidden);
    }

    // Takes the last results away, so that the next ones cannot be mistaken for them.
    async forgetResults() {
        await this.page.evaluate(() => document.getElementById("file-list").replaceChildren());
    }

    async choose(paths) {
        await this.forgetResults();
        const input = await this.page.$("#file-input");
        await input.uploadFile(...paths);
    }

    async chooseFolder(folder) {
        await this.forgetResults();
        const input = await this.page.$("#folder-input");
        await input.uploadFile(folder);
    }

    // A real drop of files or folders from the desktop, through the DevTools protocol's drag events.
    async drop(paths) {
        await this.forgetResults();
        const box = await (await this.page.$("#drop-zone")).boundingBox();
        const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        const data = { items: [], files: paths, dragOperationsMask: 1 };
        for (const type of ["dragEnter", "dragOver", "drop"])
            await this.session.send("Input.dispatchDragEvent", { type, ...at, data });
    }

    // The rows of the last choice once the page has said all it will about them.
    async results(count) {
        await this.waitFor(`${count} files to be shown`, (n) => {
            const done = document.getElementById("results").getAttribute("aria-busy") === "false";
            return done && document.querySelectorAll("#file-list > li").length === n;
        }, count);
        return this.page.evaluate(() => Array.from(document.querySelectorAll("#file-list > li"), (row) => ({
            heading: row.querySelector("h3") ? row.querySelector("h3").textContent : null,
            lines: Array.from(row.querySelectorAll(".lines .line"), (line) => line.textContent),
            pageLines: Array.from(row.querySelectorAll(".page-line"), (line) => line.textContent),
            notes: Array.from(row.querySelectorAll(".note"), (note) => note.textContent),
            save: row.querySelector("button.save") ? row.querySelector("button.save").textContent : null,
        })));
    }

    async clickSave(index) {
        const buttons = await this.page.$$("#file-list > li");
        const button = await buttons[index].$("button.save");
        assert.ok(button, `row ${index} has no Save button`);
        await button.click();
    }

    // The lines of the stick's list after a copy has ended.
    async copyToStick(count) {
        await this.page.click("#copy-to-stick");
        const lines = () => Array.from(document.querySelectorAll("#stick-list > li"), (item) => item.textContent);
        const shown = (n) => document.querySelectorAll("#stick-list > li").length === n;
        await this.waitFor(`${count} lines about the stick`, shown, count);
        return this.page.evaluate(lines);
    }

    // The origin's private file system stands in for the stick's root folder: a real directory handle.
    async handPrivateFolderAsStick() {
        await this.page.evaluate(async () => {
            const root = await navigator.storage.getDirectory();
            window.showDirectoryPicker = async () => root;
        });
    }

    async putOnStick(name, bytes) {
        await this.page.evaluate(async (fileName, hex) => {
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
        return this.page.evaluate(async () => {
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

    async close() {
        assert.deepStrictEqual(this.problems, [], "the page failed");
        this.watch.assertClean(this.documentUrl);
        assert.ok(this.watch.workers >= 1, "the page's worker was never seen, so its requests were not watched");
    }
}

// Opens the page from disk (file://) or from a static server on 127.0.0.1 (served), where Chromium gives the
// page a real directory handle of its origin's private file system.
async function openThePage(context, { served = false, beforeLoad } = {}) {
    const file = setting("CORVANTELIS_PAGE");
    let url = pathToFileURL(file).href;
    if (served) {
        const name = "/" + path.basename(file);
        const server = await serve({ [name]: fs.readFileSync(file) });
        context.servers.push(server);
        url = server.url(name);
    }
    const watch = new Watch();
    const opened = await openPage(context.browser, url, watch, { beforeLoad });
    const page = new PageUnderTest(opened, url, watch);
    await page.started();
    return page;
}

function expectTable(rows, cases) {
    assert.strictEqual(rows.length, cases.length, "one row for each file chosen");
    cases.forEach((c, index) => {
        const row = rows[index];
        assert.deepStrictEqual(
            { heading: row.heading, lines: row.lines, save: row.save },
            { heading: c.fileName, lines: c.lines, save: c.savedAs === null ? null : "Save as " + c.savedAs },
            `the row for ${c.fileName} (${c.what})`);
    });
}

// The end-to-end suite's table of capsules, handed to the page in one go by hand(page, paths).
async function runTable(context, hand) {
    const table = capsuleCases();
    const page = await openThePage(context);
    await hand(page, writeFiles(context.folder, table.map((c) => [c.fileName, c.bytes])));
    expectTable(await page.results(table.length), table);
    await page.close();
}

// --- the cases ---

const cases = {
    table_through_file_button: (context) => runTable(context, (page, paths) => page.choose(paths)),

    table_through_drop: (context) => runTable(context, (page, paths) => page.drop(paths)),

    async folder_through_button_and_drop(context) {
        // The files directly inside a folder are taken up, as the tool takes those beside it; subfolders are not.
        const images = namedImages("FOLDER.CAP", "DEEPER.CAP");
        const folder = path.join(context.folder, "Downloads");
        fs.mkdirSync(path.join(folder, "unpacked"), { recursive: true });
        fs.writeFileSync(path.join(folder, "X.CAP"), images["FOLDER.CAP"]);
        fs.writeFileSync(path.join(folder, "notes.txt"), "read me");
        fs.writeFileSync(path.join(folder, "unpacked", "Y.CAP"), images["DEEPER.CAP"]);
        const page = await openThePage(context);
        const byHeading = (rows) => rows.map((row) => [row.heading, row.lines, row.pageLines]).sort();
        const expected = [
            ["X.CAP", ["X.CAP ===> FOLDER.CAP"], []],
            ["notes.txt", [], ["Not a capsule file: its name does not end in .CAP. Left alone."]],
        ];
        await page.chooseFolder(folder);
        assert.deepStrictEqual(byHeading(await page.results(2)), expected, "the folder chosen with its button");
        // Headless Chromium gives a page no access to the entries of a folder dropped through the DevTools
        // protocol; the page then says so, and a browser that lets it read them shows the same two rows.
        await page.drop([folder]);
        await page.waitFor("the drop to be taken up", () => document.querySelectorAll("#file-list > li").length > 0 &&
            document.getElementById("results").getAttribute("aria-busy") === "false");
        const count = await page.page.evaluate(() => document.querySelectorAll("#file-list > li").length);
        const dropped = await page.results(count);
        const unread = "The dropped folder could not be read. Choose it with \u201CChoose a folder\u2026\u201D " +
            "instead.";
        if (dropped.length !== 1 || dropped[0].heading !== null)
            assert.deepStrictEqual(byHeading(dropped), expected, "the folder dropped");
        else
            assert.deepStrictEqual(dropped[0].pageLines, [unread]);
        await page.close();
    },

    async save_gives_the_stored_name_and_the_exact_bytes(context) {
        const images = namedImages("SAVED.CAP");
        const bytes = Buffer.concat([images["SAVED.CAP"], Buffer.from("and bytes after the image")]);
        const page = await openThePage(context);
        const downloads = await catchDownloads(context.browser, path.join(context.folder, "downloads"));
        await page.choose(writeFiles(context.folder, [["downloaded.cap", bytes]]));
        assert.strictEqual((await page.results(1))[0].save, "Save as SAVED.CAP");
        await page.clickSave(0);
        assert.deepStrictEqual(await downloads.next(), { name: "SAVED.CAP", state: "completed" });
        assert.ok(fs.readFileSync(path.join(context.folder, "downloads", "SAVED.CAP")).equals(bytes),
            "the saved copy has the chosen file's exact bytes");
        assert.ok(fs.existsSync(path.join(context.folder, "file-0", "downloaded.cap")),
            "the chosen file keeps its name");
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
            [["X.CAP", "ABCDEFGH.CAP"], ["MISALIGNED.CAP", "ABCDEFGH.CAP"]], "the table's files with a stored name");
        assert.deepStrictEqual(await page.copyToStick(2), [
            "Wrote ABCDEFGH.CAP, a copy of X.CAP.",
            "MISALIGNED.CAP keeps its name: a file named ABCDEFGH.CAP already exists.",
        ]);
        assert.deepStrictEqual(await page.stickState(), { "ABCDEFGH.CAP": given[0].bytes.toString("hex") },
            "only the first file storing the name is on the stick, with its exact bytes");
        await page.close();
    },

    async copy_to_a_stick_where_names_are_taken(context) {
        const images = namedImages("TAKEN.CAP", "OTHER.CAP", "DIR.CAP", "FREE.CAP");
        const page = await openThePage(context, { served: true });
        await page.handPrivateFolderAsStick();
        await page.putOnStick("TAKEN.CAP", Buffer.from("already on the stick"));
        // FAT takes names that differ only in case for one, so the page does too.
        await page.putOnStick("other.cap", Buffer.from("lower case"));
        await page.putOnStick("DIR.CAP", null);
        const before = await page.stickState();
        await page.choose(writeFiles(context.folder, [["A.CAP", images["TAKEN.CAP"]], ["B.CAP", images["OTHER.CAP"]],
            ["C.CAP", images["DIR.CAP"]], ["D.CAP", images["FREE.CAP"]]]));
        await page.results(4);
        assert.deepStrictEqual(await page.copyToStick(4), [
            "A.CAP keeps its name: a file named TAKEN.CAP already exists.",
            "B.CAP keeps its name: a file named OTHER.CAP already exists.",
            "C.CAP keeps its name: a file named DIR.CAP already exists.",
            "Wrote FREE.CAP, a copy of D.CAP.",
        ]);
        assert.deepStrictEqual(await page.stickState(), { ...before, "FREE.CAP": images["FREE.CAP"].toString("hex") },
            "nothing on the stick was replaced");
        // A second copy finds every name taken, its own earlier copy among them.
        assert.deepStrictEqual((await page.copyToStick(4))[3],
            "D.CAP keeps its name: a file named FREE.CAP already exists.");
        await page.close();
    },

    async two_files_storing_one_name(context) {
        const image = namedImages("SAME.CAP")["SAME.CAP"];
        const lower = namedImages("same.cap")["same.cap"];
        const first = Buffer.concat([image, Buffer.from("first")]);
        const second = Buffer.concat([image, Buffer.from("second")]);
        const page = await openThePage(context, { served: true });
        await page.handPrivateFolderAsStick();
        await page.choose(writeFiles(context.folder, [["A.CAP", first], ["B.CAP", second], ["C.CAP", lower]]));
        const rows = await page.results(3);
        // Before anything is saved, each of them says so.
        const note = "3 chosen files store the name SAME.CAP: A.CAP, B.CAP, C.CAP. Save only the one you mean to " +
            "use: a browser saves the second under another name, such as \u201CSAME (1).CAP\u201D, which the " +
            "firmware does not find.";
        assert.deepStrictEqual(rows.map((row) => row.notes), [[note], [note], [note]]);
        assert.deepStrictEqual(rows.map((row) => row.save),
            ["Save as SAME.CAP", "Save as SAME.CAP", "Save as same.cap"]);
        assert.deepStrictEqual(await page.copyToStick(3), [
            "Wrote SAME.CAP, a copy of A.CAP.",
            "B.CAP keeps its name: a file named SAME.CAP already exists.",
            "C.CAP keeps its name: a file named same.cap already exists.",
        ]);
        assert.deepStrictEqual(await page.stickState(), { "SAME.CAP": first.toString("hex") });
        await page.close();
    },

    async hostile_file_names_are_text(context) {
        const image = namedImages("CLEAN.CAP")["CLEAN.CAP"];
        const markup = "<img src=x onerror=alert(1)>.CAP";
        const override = "\u202EX.CAP";
        const control = "\x1B[31mRED.CAP";
        const page = await openThePage(context);
        await page.choose(writeFiles(context.folder, [[markup, image], [override, image], [control, image]]));
        const rows = await page.results(3);
        assert.deepStrictEqual(rows.map((row) => [row.heading, row.lines]), [
            [markup, [markup + " ===> CLEAN.CAP"]],
            ["\\xE2\\x80\\xAEX.CAP", ["\\xE2\\x80\\xAEX.CAP ===> CLEAN.CAP"]],
            ["\\x1B[31mRED.CAP", ["\\x1B[31mRED.CAP ===> CLEAN.CAP"]],
        ]);
        const layout = await page.page.evaluate(() => {
            const line = document.querySelectorAll("#file-list > li")[1].querySelector(".line");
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
        await page.page.evaluate((bytes) => {
            const transfer = new DataTransfer();
            transfer.items.add(new File([new Uint8Array(bytes)], "\uD800X.CAP"));
            document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
        }, Array.from(image));
        assert.deepStrictEqual((await page.results(1)).map((row) => [row.heading, row.lines]),
            [["\uFFFDX.CAP", ["\uFFFDX.CAP ===> CLEAN.CAP"]]]);
        await page.close();
    },

    async other_files_are_left_alone(context) {
        const image = namedImages("CAPSULE.CAP")["CAPSULE.CAP"];
        const page = await openThePage(context, { served: true });
        await page.handPrivateFolderAsStick();
        await page.choose(writeFiles(context.folder, [["notes.txt", "read me"], ["X.CAPX", image], ["Y.cap.txt", image],
            ["lower.cap", image]]));
        const rows = await page.results(4);
        const alone = "Not a capsule file: its name does not end in .CAP. Left alone.";
        assert.deepStrictEqual(rows.map((row) => [row.heading, row.lines, row.pageLines, row.save]), [
            ["notes.txt", [], [alone], null],
            ["X.CAPX", [], [alone], null],
            ["Y.cap.txt", [], [alone], null],
            ["lower.cap", ["lower.cap ===> CAPSULE.CAP"], [], "Save as CAPSULE.CAP"],
        ]);
        assert.deepStrictEqual(await page.copyToStick(1), ["Wrote CAPSULE.CAP, a copy of lower.cap."]);
        assert.deepStrictEqual(Object.keys(await page.stickState()), ["CAPSULE.CAP"]);
        await page.close();
    },

    async large_files(context) {
        // 64 MiB read in pieces with progress shown while the page goes on; 4 GiB refused unread; 4 GiB less one
        // byte refused for want of memory, since the page's heap cannot hold it.
        const image = namedImages("BIG.CAP")["BIG.CAP"];
        const large = path.join(context.folder, "LARGE.CAP");
        fs.writeFileSync(large, Buffer.alloc((64 << 20) - image.length));
        fs.appendFileSync(large, image);
        const sparse = (name, size) => {
            const file = path.join(context.folder, name);
            fs.writeFileSync(file, namedImages("HUGE.CAP")["HUGE.CAP"]);
            fs.truncateSync(file, size);
            return file;
        };
        const huge = sparse("HUGE.CAP", 2 ** 32);
        const nearly = sparse("NEARLY.CAP", 2 ** 32 - 1);
        const page = await openThePage(context);
        await page.page.evaluate(() => {
            window.progressSeen = [];
            new MutationObserver((changes) => {
                for (const change of changes) {
                    if (change.target.localName === "progress" && change.attributeName === "value")
                        window.progressSeen.push([change.target.value, change.target.max]);
                }
            }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ["value"] });
        });
        await page.choose([large, huge, nearly]);
        const rows = await page.results(3);
        assert.deepStrictEqual(rows.map((row) => [row.heading, row.lines]), [
            ["LARGE.CAP", ["LARGE.CAP ===> BIG.CAP"]],
            ["HUGE.CAP", ["Read file Fail"]],
            ["NEARLY.CAP", ["Read file Fail"]],
        ]);
        const seen = await page.page.evaluate(() => window.progressSeen);
        const between = seen.filter(([value, max]) => value > 0 && value < max);
        assert.ok(between.length >= 2, `no progress was shown while the large file was read: ${JSON.stringify(seen)}`);
        assert.ok(between.every(([, max]) => max === 64 << 20), `a file of 4 GiB was read: ${JSON.stringify(seen)}`);
        assert.ok(between.every(([value], i) => i === 0 || value > between[i - 1][0]), "progress went backwards");
        await page.close();
    },

    async no_folder_picker(context) {
        // As in browsers without a folder picker, such as Firefox and Safari.
        const page = await openThePage(context, {
            beforeLoad: (tab) => tab.evaluateOnNewDocument(() => {
                delete Window.prototype.showDirectoryPicker;
                delete window.showDirectoryPicker;
            }),
        });
        await page.choose(writeFiles(context.folder, [["X.CAP", namedImages("ABCDEFGH.CAP")["ABCDEFGH.CAP"]]]));
        await page.results(1);
        const shown = await page.page.evaluate(() => ({
            button: !document.getElementById("copy-to-stick").hidden || !document.getElementById("copy-how").hidden,
            byHand: !document.getElementById("copy-by-hand").hidden,
            text: document.getElementById("copy-by-hand").textContent,
        }));
        assert.deepStrictEqual(shown, { button: false, byHand: true, text: shown.text });
        assert.match(shown.text, /copy the\s+saved file by hand to the root of the USB flash drive/);
        await page.close();
    },

    async keyboard_labels_and_announcements(context) {
        const image = namedImages("ABCDEFGH.CAP")["ABCDEFGH.CAP"];
        const [file] = writeFiles(context.folder, [["X.CAP", image]]);
        const page = await openThePage(context);
        const downloads = await catchDownloads(context.browser, path.join(context.folder, "downloads"));
        const focusOn = async (selector) => {
            for (let presses = 0; presses < 30; ++presses) {
                const focused = (s) => document.activeElement !== null && document.activeElement.matches(s);
                if (await page.page.evaluate(focused, selector))
                    return;
                await page.page.keyboard.press("Tab");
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
        await page.page.keyboard.press("Enter");
        const { backendNodeId, mode } = await opened;
        assert.strictEqual(mode, "selectMultiple");
        await page.session.send("DOM.setFileInputFiles", { backendNodeId, files: [file] });
        await page.results(1);
        await focusOn("button.save");
        await page.page.keyboard.press("Enter");
        assert.deepStrictEqual(await downloads.next(), { name: "ABCDEFGH.CAP", state: "completed" });
        // Every control has a name a screen reader can say, and each result is announced.
        const { nodes } = await page.session.send("Accessibility.getFullAXTree");
        const controls = ["button", "textbox", "progressbar"];
        const unnamed = nodes.filter((node) => !node.ignored && node.role && controls.includes(node.role.value) &&
            !(node.name && node.name.value));
        assert.deepStrictEqual(unnamed, [], "controls without a name");
        const announced = await page.page.evaluate(() => {
            const log = document.getElementById("announcer");
            return { live: log.getAttribute("aria-live"), role: log.getAttribute("role"), text: log.textContent };
        });
        assert.deepStrictEqual({ live: announced.live, role: announced.role }, { live: "polite", role: "log" });
        assert.ok(announced.text.includes("X.CAP ===> ABCDEFGH.CAP"), `not announced: ${announced.text}`);
        await page.close();
    },

    async no_request_leaves_the_page(context) {
        // A whole run from a static host: choosing, saving and copying; the watch sees the page and its worker.
        const table = capsuleCases();
        const page = await openThePage(context, { served: true });
        const downloads = await catchDownloads(context.browser, path.join(context.folder, "downloads"));
        await page.handPrivateFolderAsStick();
        await page.choose(writeFiles(context.folder, table.map((c) => [c.fileName, c.bytes])));
        await page.results(table.length);
        await page.clickSave(0);
        await downloads.next();
        await page.copyToStick(2);
        await page.close();
        assert.deepStrictEqual(context.servers[0].requests, [new URL(page.documentUrl).pathname],
            "the server saw more than the document");
    },

    async saves_the_sample_from_disk(context) {
        // The README's sample, with the page opened straight from disk as after a double-click.
        const sample = path.join(context.folder, "downloaded.CAP");
        const writeSample = '. "$1" && sample_capsule "$2"';
        childProcess.execFileSync("bash", ["-c", writeSample, "bash", setting("CORVANTELIS_SAMPLE"), sample],
            { timeout: waitLimit });
        const page = await openThePage(context);
        assert.ok(page.documentUrl.startsWith("file://"));
        const downloads = await catchDownloads(context.browser, path.join(context.folder, "downloads"));
        await page.choose([sample]);
        assert.deepStrictEqual((await page.results(1))[0].lines, ["downloaded.CAP ===> ABCDEFGH.CAP"]);
        await page.clickSave(0);
        assert.deepStrictEqual(await downloads.next(), { name: "ABCDEFGH.CAP", state: "completed" });
        const saved = fs.readFileSync(path.join(context.folder, "downloads", "ABCDEFGH.CAP"));
        assert.ok(saved.equals(fs.readFileSync(sample)), "the saved copy differs from the sample");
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
        const openTab = await openPage(context.browser, server.url("/open.html"), open);
        // A browser asks a host for its icon by itself; the page has no part in that request.
        const seen = () => open.strayRequests(server.url("/open.html"))
            .filter((request) => !request.url.endsWith("/favicon.ico"))
            .map((request) => [request.where.split(" ")[0], new URL(request.url).pathname])
            .sort();
        await until(() => seen().length >= 2, "the watch to see the page's and the worker's requests");
        assert.deepStrictEqual(seen(), [["page", "/from-page.png"], ["worker", "/from-worker"]],
            JSON.stringify(open.requests));
        await openTab.page.close();
        const closed = new Watch();
        await openPage(context.browser, server.url("/closed.html"), closed);
        const breached = (where, directive) => closed.violations.some((text) => text.startsWith(where) &&
            text.includes(directive));
        await until(() => breached("page", "img-src") && breached("worker", "connect-src"),
            "breaches in the page and in its worker");
        const breaches = closed.violations.join("\n");
        assert.match(breaches, /^page: .*img-src/m, breaches);
        assert.match(breaches, /^worker .*connect-src/m, breaches);
    },

    async screenshots(context) {
        // The page after a run, for a person to look at, in light and dark mode and at phone width.
        const table = capsuleCases();
        const pick = (name) => table.find((c) => c.fileName === name);
        const files = ["X.CAP", "MISALIGNED.CAP", "EMPTY.CAP", "DEVICE.CAP"].map((name) => [name, pick(name).bytes]);
        files.push(["notes.txt", Buffer.from("read me")]);
        const paths = writeFiles(context.folder, files);
        const folder = setting("CORVANTELIS_SCREENSHOTS");
        fs.mkdirSync(folder, { recursive: true });
        // A whole run in a tab of the given size, opened at that size, since a phone's viewport is set before load.
        const run = async (viewport) => {
            const page = await openThePage(context, { served: true, beforeLoad: (tab) => tab.setViewport(viewport) });
            await page.handPrivateFolderAsStick();
            await page.choose(paths);
            await page.results(files.length);
            await page.copyToStick(2);
            return page;
        };
        const look = (page) => page.page.evaluate(() => {
            const [r, g, b] = getComputedStyle(document.documentElement).backgroundColor.match(/\d+/g).map(Number);
            return {
                brightness: (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255,
                overflow: document.documentElement.scrollWidth > window.innerWidth,
            };
        });
        const shoot = (page, name) => page.page.screenshot({ path: path.join(folder, name), fullPage: true });
        const desktop = await run({ width: 1100, height: 900 });
        await desktop.page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "light" }]);
        assert.ok((await look(desktop)).brightness > 0.8, "light mode is not light");
        await shoot(desktop, "page-light.png");
        await desktop.page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "dark" }]);
        assert.ok((await look(desktop)).brightness < 0.2, "dark mode is not dark");
        await shoot(desktop, "page-dark.png");
        await desktop.close();
        const phone = await run({ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
        assert.strictEqual((await look(phone)).overflow, false, "the page is wider than a phone");
        await shoot(phone, "page-phone.png");
        await phone.close();
        console.log(`screenshots in ${folder}`);
    },
};

async function runCase(name) {
    const context = { folder: freshFolder(name), browser: null, servers: [] };
    const watchdog = setTimeout(() => {
        console.error(`page.${name}: the case did not end within ${caseLimit / 1000} s`);
        if (context.browser && context.browser.process())
            context.browser.process().kill("SIGKILL");
        process.exit(1);
    }, caseLimit);
    try {
        context.browser = await startBrowser(context.folder);
        await cases[name](context);
    } finally {
        if (context.browser)
            await context.browser.close().catch(() => context.browser.process().kill("SIGKILL"));
        for (const server of context.servers)
            await server.close();
        fs.rmSync(context.folder, { recursive: true, force: true });
        clearTimeout(watchdog);
    }
}

const [which] = process.argv.slice(2);
if (which === "--list") {
    console.log(Object.keys(cases).join("\n"));
} else if (!(which in cases)) {
    console.error(`usage: page_test.js CASE | --list\ncases: ${Object.keys(cases).join(" ")}`);
    process.exit(2);
} else {
    // The process ends with the case, whatever it may have left waiting.
    runCase(which).then(() => {
        console.log(`page.${which}: passed`);
        process.exit(0);
    }, (error) => {
        console.error(`page.${which}: FAILED\n${error.stack || error}`);
        process.exit(1);
    });
}
