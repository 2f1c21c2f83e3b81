// The page's start: what the browser must have, the scanner, and the controls wired to the cards and the copy.

// The page's line on a folder in which no capsule and no zip was found, with how many files it looked at.
function noCapsuleInFolder(folder) {
    const named = folder.name ? `the folder \u201C${folder.name}\u201D` : "the chosen folder";
    const files = folder.looked === 1 ? "1 file" : `${folder.looked} files`;
    return `No capsule was found in ${named}: the page looked at ${files} in it and in its folders, down to ` +
        `${folderDepth} levels, and none has a name that ends in .CAP or .zip.`;
}

// The page's line on a dropped folder read where the browser leaves out files whose names it cannot hand over.
function withheldNames(name) {
    const named = name ? `the dropped folder \u201C${name}\u201D` : "the dropped folder";
    return `Some files of ${named} may be missing here: this browser does not hand a page opened from disk the ` +
        "files whose names it cannot pass on (such as con.CAP, or a name with an invisible character). " +
        "\u201CChoose files\u2026\u201D shows them all.";
}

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

    // Shows what the core says of each chosen file, in order of its path; a new choice replaces the last one. Of a
    // folder's files only capsules and zips are taken up, as the tool takes only the capsules beside it; a folder
    // without either says how many files it held. Where nothing can be shown, the page says why.
    async function takeFiles(choice, problem = null) {
        const thisBatch = ++results.batch;
        clearResults();
        const shown = document.getElementById("results");
        shown.hidden = false;
        shown.setAttribute("aria-busy", "true");
        const sayOnce = (text, where = "file-list") => {
            const line = element("p", "page-line", text);
            document.getElementById(where).append(where === "file-list" ? element("li", "", line) : line);
            announce(text);
        };
        try {
            const taken = [];
            for (const chosen of choice.files) {
                if (chosen.folder === null || await scanner.ask("isCapsuleName", [chosen.file.name]) ||
                    await scanner.ask("isZipName", [chosen.file.name]))
                    taken.push(chosen);
            }
            for (const [index, folder] of choice.folders.entries()) {
                if (folder.withheld)
                    sayOnce(withheldNames(folder.name), "choice-notes");
                if (!taken.some((chosen) => chosen.folder === index))
                    sayOnce(noCapsuleInFolder(folder));
            }
            if (taken.length === 0) {
                if (problem !== null || choice.folders.length === 0)
                    sayOnce(problem || "No file was chosen.");
                return;
            }
            const items = [];
            for (const chosen of taken) {
                if (await scanner.ask("isZipName", [chosen.file.name]))
                    items.push(...await zipItems(scanner, chosen.file, chosen.path));
                else
                    items.push(fileItem(chosen));
            }
            items.sort((a, b) => byPath(a.title, b.title));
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
                    showResult(row, await scanner.describe(item,
                        (done, total, scanning) => showReading(row, done, total, scanning)));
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
