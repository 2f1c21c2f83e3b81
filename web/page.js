// The page's own code, run twice: in the page, where it shows what the core says of each chosen file and saves or
// copies the file under its stored name, and in a worker made from this very text, where the core reads and
// scans each file. Every decision about a file and every line said of one comes from the core (CorvantelisCore).

// The text of this script while it runs in the page; the worker is made from it, so that it needs nothing but
// this document, also from file:// and under the page's Content-Security-Policy.
const ownSource = typeof document !== "undefined" ? document.currentScript.textContent : "";

// The worker hands a file to the core in pieces of this size and tells the page after each one.
const pieceSize = 4 << 20;

function startWorker() {
    "use strict";
    // emscripten of this age hands back the module at once, with a promise for its start.
    const ready = CorvantelisCore().ready;
    let core = null;
    // The file being read, for the core's reads of its next piece.
    let reading = null;

    // A name as the core takes it: UTF-8, terminated. The encoder gives an unpaired surrogate as U+FFFD, as the
    // Windows tool shows one, where emscripten's own conversion would swallow the character after it.
    const encoder = new TextEncoder();
    function utf8(name) {
        const bytes = encoder.encode(name);
        const terminated = new Uint8Array(bytes.length + 1);
        terminated.set(bytes);
        return terminated;
    }

    function call(name, returns, ...names) {
        return core.ccall(name, returns, names.map(() => "array"), names.map(utf8));
    }

    function readNextPiece(count) {
        const file = reading.file;
        const end = Math.min(file.size, reading.offset + Math.min(count, pieceSize));
        if (end <= reading.offset)
            return new Uint8Array(0);
        let piece;
        try {
            piece = reading.reader.readAsArrayBuffer(file.slice(reading.offset, end));
        } catch (error) {
            // The browser could not read the file (it changed or vanished since it was chosen): a read error.
            return null;
        }
        reading.offset += piece.byteLength;
        postMessage({ id: reading.id, progress: { done: reading.offset, total: file.size } });
        return new Uint8Array(piece);
    }

    const methods = {
        shownName(name) {
            return call("pageShownName", "string", name);
        },
        describe(file, id) {
            const shownName = call("pageShownName", "string", file.name);
            if (!call("pageIsCapsuleName", "number", file.name))
                return { capsule: false, shownName };
            reading = { file, id, offset: 0, reader: new FileReaderSync() };
            try {
                core.ccall("pageScanFile", null, ["array", "number"], [utf8(file.name), file.size]);
            } finally {
                reading = null;
            }
            return {
                capsule: true,
                shownName,
                report: core.ccall("pageReportText", "string", [], []),
                storedName: core.ccall("pageStoredName", "string", [], []),
                applicable: core.ccall("pageStoredNameApplicable", "number", [], []) !== 0,
            };
        },
        // The first of names that is one name with name on a stick, or -1.
        sameNameIndex(name, names) {
            return names.findIndex((other) => call("pageSameName", "number", name, other) !== 0);
        },
        takenText(entryName, name) {
            return call("pageTakenText", "string", entryName, name);
        },
    };

    self.onmessage = (event) => {
        const { id, method, args } = event.data;
        ready.then((instance) => {
            core = instance;
            core.readNextPiece = readNextPiece;
            let reply;
            try {
                reply = { id, result: methods[method](...args, id) };
            } catch (error) {
                reply = { id, error: String(error) };
            }
            postMessage(reply);
        }, (error) => postMessage({ id, error: "the scanner could not start: " + error }));
    };
}

function startPage() {
    "use strict";
    const $ = (id) => document.getElementById(id);

    // Questions to the worker, each answered once, with progress reports in between for the reading of a file.
    const worker = new Worker(URL.createObjectURL(new Blob([ownSource], { type: "text/javascript" })));
    const pending = new Map();
    let nextId = 1;
    worker.onmessage = (event) => {
        const message = event.data;
        const asked = pending.get(message.id);
        if (!asked)
            return;
        if (message.progress) {
            if (asked.onProgress)
                asked.onProgress(message.progress.done, message.progress.total);
            return;
        }
        pending.delete(message.id);
        if ("error" in message)
            asked.reject(new Error(message.error));
        else
            asked.resolve(message.result);
    };
    worker.onerror = (event) => {
        event.preventDefault();
        $("broken").hidden = false;
        for (const asked of pending.values())
            asked.reject(new Error("the worker stopped"));
        pending.clear();
    };
    function ask(method, args, onProgress) {
        return new Promise((resolve, reject) => {
            const id = nextId++;
            pending.set(id, { resolve, reject, onProgress });
            worker.postMessage({ id, method, args });
        });
    }

    function element(tag, className, ...children) {
        const node = document.createElement(tag);
        if (className)
            node.className = className;
        node.append(...children);
        return node;
    }

    // A name the user or an image chose, isolated so that no right-to-left or override character in it can
    // reorder the text around it; always text, never markup.
    function isolated(name) {
        return element("bdi", "name", name);
    }

    // One line the core wrote, with every appearance of the file's shown name isolated.
    function coreLine(line, shownName) {
        const node = element("p", "line");
        let rest = line;
        let at;
        while (shownName !== "" && (at = rest.indexOf(shownName)) >= 0) {
            node.append(rest.slice(0, at), isolated(shownName));
            rest = rest.slice(at + shownName.length);
        }
        node.append(rest);
        return node;
    }

    function coreLines(text) {
        return text.split("\n").filter((line) => line !== "");
    }

    const announcer = $("announcer");
    function announce(text) {
        announcer.append(element("p", "", text));
        while (announcer.childElementCount > 20)
            announcer.firstElementChild.remove();
    }

    const fileList = $("file-list");
    const stickList = $("stick-list");
    const canPickFolder = typeof window.showDirectoryPicker === "function";
    let rows = [];
    let batch = 0;
    let downloadUrls = [];

    function clearResults() {
        for (const url of downloadUrls)
            URL.revokeObjectURL(url);
        downloadUrls = [];
        rows = [];
        fileList.replaceChildren();
        stickList.replaceChildren();
        $("stick").hidden = true;
    }

    function save(row) {
        // A copy of the file's exact bytes under the stored name; the chosen file itself keeps its name.
        const url = URL.createObjectURL(new Blob([row.file], { type: "application/octet-stream" }));
        downloadUrls.push(url);
        const link = element("a", "");
        link.href = url;
        link.download = row.storedName;
        link.hidden = true;
        document.body.append(link);
        link.click();
        link.remove();
    }

    function showResult(row, result) {
        row.reading.remove();
        row.shownName = result.shownName;
        if (!result.capsule) {
            row.node.append(element("p", "page-line",
                "Not a capsule file: its name does not end in .CAP. Left alone."));
            announce(result.shownName + ": not a capsule file, left alone.");
            return;
        }
        const lines = coreLines(result.report);
        row.node.append(element("div", "lines", ...lines.map((line) => coreLine(line, result.shownName))));
        announce(result.shownName + ": " + lines.join(" "));
        if (!result.applicable)
            return;
        row.storedName = result.storedName;
        const button = element("button", "save", "Save as " + result.storedName);
        button.type = "button";
        button.addEventListener("click", () => save(row));
        const hint = element("span", "hint", "Saves a copy named " + result.storedName +
            "; the file you chose keeps its name. The copy goes into the root (top folder) of the USB flash drive.");
        row.saveRow = element("div", "save-row", button, hint);
        row.node.append(row.saveRow);
    }

    function addRow(file) {
        const row = { file, storedName: null };
        row.heading = element("h3", "file-name");
        row.bar = element("progress", "");
        row.bar.max = 1;
        row.bar.value = 0;
        row.bar.setAttribute("aria-label", "Reading " + file.name);
        row.reading = element("p", "reading", "Waiting…");
        row.node = element("li", "file", row.heading, row.reading);
        fileList.append(row.node);
        return row;
    }

    function showReading(row, done, total) {
        if (done >= total)
            return;
        if (!row.bar.isConnected)
            row.reading.replaceChildren("Reading ", row.bar, " ");
        row.bar.max = total;
        row.bar.value = done;
        const mebibytes = (bytes, round) => round(bytes / 1048576);
        row.reading.lastChild.textContent = ` ${mebibytes(done, Math.floor)} of ${mebibytes(total, Math.ceil)} MiB`;
    }

    // Tells each file whose stored name another chosen file stores too, before anything is saved: a browser saves
    // a second download of one name under another, such as "NAME (1).CAP", which the firmware does not find.
    async function markSameNames() {
        const named = rows.filter((row) => row.storedName !== null);
        const groups = [];
        for (let i = 0; i < named.length; ++i) {
            const before = named.slice(0, i).map((row) => row.storedName);
            const earlier = await ask("sameNameIndex", [named[i].storedName, before]);
            if (earlier < 0)
                groups.push([named[i]]);
            else
                groups.find((group) => group.includes(named[earlier])).push(named[i]);
        }
        for (const group of groups.filter((members) => members.length > 1)) {
            const name = group[0].storedName;
            const secondName = name.replace(/(\.[^.]*)?$/, " (1)$1");
            for (const row of group) {
                const note = element("p", "note", `${group.length} chosen files store the name ${name}: `);
                group.forEach((member, index) => note.append(index === 0 ? "" : ", ", isolated(member.shownName)));
                note.append(". Save only the one you mean to use: a browser saves the second under another name, " +
                    `such as \u201C${secondName}\u201D, which the firmware does not find.`);
                row.saveRow.before(note);
            }
            const names = group.map((row) => row.shownName).join(", ");
            announce(`${group.length} chosen files store the name ${name}: ${names}.`);
        }
    }

    // Shows what the core says of each chosen file, one after another; a new choice replaces the last one. Where
    // there is no file, the page says why.
    async function takeFiles(files, noFiles = "No file was chosen.") {
        const thisBatch = ++batch;
        clearResults();
        const results = $("results");
        results.hidden = false;
        results.setAttribute("aria-busy", "true");
        try {
            if (files.length === 0) {
                fileList.append(element("li", "", element("p", "page-line", noFiles)));
                announce(noFiles);
                return;
            }
            for (const file of files) {
                if (thisBatch !== batch)
                    return;
                const row = addRow(file);
                rows.push(row);
                try {
                    row.heading.append(isolated(await ask("shownName", [file.name])));
                    showResult(row, await ask("describe", [file], (done, total) => showReading(row, done, total)));
                } catch (error) {
                    row.reading.textContent = "The page could not scan this file: " + error.message;
                }
            }
            if (thisBatch !== batch)
                return;
            await markSameNames();
            if (thisBatch !== batch || !rows.some((row) => row.storedName !== null))
                return;
            $("stick").hidden = false;
            $("copy-to-stick").hidden = !canPickFolder;
            $("copy-how").hidden = !canPickFolder;
            $("copy-by-hand").hidden = canPickFolder;
        } finally {
            if (thisBatch === batch)
                results.setAttribute("aria-busy", "false");
        }
    }

    async function exists(folder, name) {
        try {
            await folder.getFileHandle(name);
            return true;
        } catch (error) {
            // A folder of that name is as much in the way as a file.
            return error.name !== "NotFoundError";
        }
    }

    // Writes file into folder under name: "written", or "taken" when a file of that name turned up since the look
    // (it is left as it is); throws when the browser refuses, after taking away the empty file it made.
    async function writeCopy(folder, name, file) {
        const handle = await folder.getFileHandle(name, { create: true });
        // A file made here is empty; one with bytes in it appeared since the look and is not replaced.
        if ((await handle.getFile()).size !== 0)
            return "taken";
        let writable = null;
        try {
            writable = await handle.createWritable();
            await writable.write(file);
            await writable.close();
        } catch (error) {
            if (writable)
                await writable.abort().catch(() => {});
            await folder.removeEntry(name).catch(() => {});
            throw error;
        }
        return "written";
    }

    // Writes every file with a usable stored name into folder under that name, its exact bytes, and never
    // replaces what is there: a name that is taken, also by a name that differs only in case, is reported and left.
    async function copyToFolder(folder) {
        stickList.replaceChildren();
        if (folder.requestPermission && (await folder.requestPermission({ mode: "readwrite" })) !== "granted") {
            stickList.append(element("li", "page-line",
                "The browser gave no permission to write to that folder; nothing was copied."));
            return;
        }
        const present = [];
        for await (const name of folder.keys())
            present.push(name);
        for (const row of rows.filter((candidate) => candidate.storedName !== null)) {
            const name = row.storedName;
            let outcome;
            try {
                const taken = (await ask("sameNameIndex", [name, present])) >= 0 || (await exists(folder, name));
                outcome = taken ? "taken" : await writeCopy(folder, name, row.file);
            } catch (error) {
                const item = element("li", "page-line", name + " could not be written (" + error.message + "); copy ");
                item.append(isolated(row.shownName), " by hand.");
                stickList.append(item);
                announce(name + " could not be written to the stick.");
                continue;
            }
            present.push(name);
            if (outcome === "taken") {
                const line = coreLines(await ask("takenText", [row.file.name, name])).join(" ");
                stickList.append(element("li", "", coreLine(line, row.shownName)));
                announce(line);
                continue;
            }
            const item = element("li", "written", "Wrote " + name + ", a copy of ");
            item.append(isolated(row.shownName), ".");
            stickList.append(item);
            announce("Wrote " + name + " to the stick.");
        }
    }

    $("copy-to-stick").addEventListener("click", async () => {
        let folder;
        try {
            folder = await window.showDirectoryPicker({ id: "usb-stick", mode: "readwrite" });
        } catch (error) {
            return;  // the user closed the picker
        }
        await copyToFolder(folder);
    });

    const fileInput = $("file-input");
    const folderInput = $("folder-input");
    $("choose-files").addEventListener("click", () => fileInput.click());
    fileInput.addEventListener("change", () => {
        takeFiles(Array.from(fileInput.files));
        fileInput.value = "";
    });
    if ("webkitdirectory" in folderInput) {
        $("choose-folder").hidden = false;
        $("choose-folder").addEventListener("click", () => folderInput.click());
        folderInput.addEventListener("change", () => {
            // The files directly inside the chosen folder, as the tool takes the files beside it.
            takeFiles(Array.from(folderInput.files).filter((file) => file.webkitRelativePath.split("/").length === 2));
            folderInput.value = "";
        });
    }

    // The files of a drop: dropped files as they are, and of a dropped folder the files directly inside it.
    async function droppedFiles(transfer) {
        const entryOf = (item) => (item.kind === "file" && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null);
        const entries = Array.from(transfer.items || [], entryOf);
        if (!entries.some((entry) => entry && entry.isDirectory))
            return Array.from(transfer.files);
        const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));
        const files = [];
        for (const entry of entries) {
            if (entry && entry.isFile) {
                files.push(await fileOf(entry));
            } else if (entry && entry.isDirectory) {
                const reader = entry.createReader();
                for (;;) {
                    const some = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
                    if (some.length === 0)
                        break;
                    for (const inner of some.filter((candidate) => candidate.isFile))
                        files.push(await fileOf(inner));
                }
            }
        }
        return files;
    }

    const dropZone = $("drop-zone");
    const carriesFiles = (event) => event.dataTransfer && Array.from(event.dataTransfer.types).includes("Files");
    document.addEventListener("dragover", (event) => {
        if (!carriesFiles(event))
            return;
        event.preventDefault();
        event.dataTransfer.dropEffect = "copy";
        dropZone.classList.add("dragging");
    });
    document.addEventListener("dragleave", (event) => {
        if (event.relatedTarget === null)
            dropZone.classList.remove("dragging");
    });
    document.addEventListener("drop", async (event) => {
        if (!carriesFiles(event))
            return;
        event.preventDefault();
        dropZone.classList.remove("dragging");
        let files;
        try {
            files = await droppedFiles(event.dataTransfer);
        } catch (error) {
            takeFiles([], "The dropped folder could not be read. Choose it with \u201CChoose a folder\u2026\u201D " +
                "instead.");
            return;
        }
        takeFiles(files);
    });

    $("ready").hidden = false;
}

if (typeof document === "undefined")
    startWorker();
else
    startPage();
