// The page's start: what the browser must have, the scanner, and the controls wired to the cards and the copy.

// Shows the one line that says what this browser lacks, and nothing that could not work.
function cannotRun(what) {
    for (const section of ["choose", "results", "stick"])
        document.getElementById(section).hidden = true;
    for (const line of document.querySelectorAll(".cannot-run"))
        line.hidden = line.id !== "cannot-run-" + what;
}

function startPage() {
    "use strict";
    if (typeof WebAssembly !== "object" || typeof WebAssembly.Memory !== "function")
        return cannotRun("webassembly");
    if (typeof Worker !== "function" || typeof Blob !== "function" || typeof URL.createObjectURL !== "function")
        return cannotRun("workers");

    let started = false;
    // A worker that cannot start is held back by the browser's policy for workers or WebAssembly; one that stops
    // later leaves the line of the card it was reading.
    const scanner = startScanner((why) => {
        if (!started || why === "policy")
            cannotRun("policy");
    });

    // Shows what the core says of each chosen file, in order of name; a new choice replaces the last one. Where
    // there is no file, the page says why.
    async function takeFiles(files, noFiles = "No file was chosen.") {
        const thisBatch = ++results.batch;
        clearResults();
        const shown = document.getElementById("results");
        shown.hidden = false;
        shown.setAttribute("aria-busy", "true");
        try {
            if (files.length === 0) {
                document.getElementById("file-list").append(element("li", "", element("p", "page-line", noFiles)));
                announce(noFiles);
                return;
            }
            const items = [];
            for (const file of files) {
                if (await scanner.ask("isZipName", [file.name]))
                    items.push(...await zipItems(scanner, file));
                else
                    items.push(fileItem(file));
            }
            items.sort((a, b) => byName(a.label, b.label));
            for (const item of items) {
                if (thisBatch !== results.batch)
                    return;
                const row = addRow(item);
                results.rows.push(row);
                try {
                    const title = [];
                    for (const part of item.title)
                        title.push(await scanner.ask("shownName", [part]));
                    title.forEach((part, index) => row.heading.append(index === 0 ? "" : " \u203A ", isolated(part)));
                    row.shownLabel = title.join(" \u203A ");
                    showResult(row, await scanner.describe(item, (done, total) => showReading(row, done, total)));
                } catch (error) {
                    row.reading.textContent = "The page could not scan this file: " + error.message;
                }
            }
            if (thisBatch !== results.batch)
                return;
            await markSameNames(scanner);
            if (thisBatch !== results.batch || !results.rows.some((row) => row.storedName !== null))
                return;
            const canPickFolder = typeof window.showDirectoryPicker === "function";
            document.getElementById("stick").hidden = false;
            document.getElementById("copy-to-stick").hidden = !canPickFolder;
            document.getElementById("copy-how").hidden = !canPickFolder;
            document.getElementById("copy-by-hand").hidden = canPickFolder;
        } finally {
            if (thisBatch === results.batch)
                shown.setAttribute("aria-busy", "false");
        }
    }

    document.getElementById("copy-to-stick").addEventListener("click", () => chooseStickAndCopy(scanner));
    wireChoosing(takeFiles);

    // The controls show once a worker has started its core, so that none shows where the page cannot work.
    scanner.ask("hello").then(() => {
        started = true;
        document.getElementById("choose").hidden = false;
        document.getElementById("ready").hidden = false;
    }, () => cannotRun("policy"));
}

if (typeof document === "undefined")
    startWorker();
else
    startPage();
