// The cards: one for each chosen file (or file inside a zip) of a choice, with the core's lines, the plain sentence
// under each, the progress of its reading, and its Save button; and the note on files that store one name.

import { lineExplanations, lineStandsFor } from "line-sentences";
import { SameNameKind } from "core-seam";
import { fileItem, noCapsuleInFolder, withheldNames } from "./choosing.js";
import { byPath } from "./order.js";
import { ScannerEnded, copyType } from "./worker.js";
import { zipItems } from "./zip.js";

export function element(tag, className, ...children) {
    const node = document.createElement(tag);
    if (className)
        node.className = className;
    node.append(...children);
    return node;
}

// A name the user or an image chose, isolated so that no right-to-left or override character in it can reorder
// the text around it; always text, never markup.
export function isolated(name) {
    return element("bdi", "name", name);
}

// One line the core wrote, with every appearance of the given shown names isolated.
function coreLine(text, shownNames) {
    const node = element("p", "line");
    const names = shownNames.filter((name) => name !== "");
    let rest = text;
    for (;;) {
        let at = -1;
        let found = "";
        for (const name of names) {
            const where = rest.indexOf(name);
            if (where >= 0 && (at < 0 || where < at || (where === at && name.length > found.length))) {
                at = where;
                found = name;
            }
        }
        if (at < 0)
            break;
        node.append(rest.slice(0, at), isolated(found));
        rest = rest.slice(at + found.length);
    }
    node.append(rest);
    return node;
}

// The core's lines, each with the page's plain sentence for its kind under it where the table has one, but for
// the lines whose sentences a later line's sentence stands in for.
export function coreLines(lines, shownNames, className = "lines") {
    const block = element("div", className);
    const unsaid = new Set(lines.flatMap((line) => lineStandsFor[line.kind] || []));
    for (const line of lines) {
        const entry = element("div", "entry", coreLine(line.text, shownNames));
        entry.dataset.kind = line.kind;
        const sentence = unsaid.has(line.kind) ? null : lineExplanations[line.kind];
        if (sentence)
            entry.append(element("p", "explain", sentence));
        block.append(entry);
    }
    return block;
}

export function announce(text) {
    const log = document.getElementById("announcer");
    log.append(element("p", "", text));
    while (log.childElementCount > 20)
        log.firstElementChild.remove();
}

// The cards of the last choice, the number of that choice, its scanner (which a newer choice ends, and with it all
// the work on the older one), and the URLs of saved copies that still hold their bytes; only this module's
// functions change them.
let rows = [];
let batch = 0;
let choiceScanner = null;
let downloadUrls = [];

function clearResults() {
    for (const url of downloadUrls)
        URL.revokeObjectURL(url);
    downloadUrls = [];
    rows = [];
    document.getElementById("file-list").replaceChildren();
    document.getElementById("choice-notes").replaceChildren();
    document.getElementById("stick-list").replaceChildren();
    document.getElementById("stick").hidden = true;
}

// How long a saved copy's blob URL is kept after its click, in milliseconds.
const blobUrlLife = 60000;

// The names a browser may give a saved copy when its downloads folder already holds one of the name: a number
// before the extension, with or without a space.
function numberedNames(name) {
    const dot = name.lastIndexOf(".");
    const [base, ending] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
    return [`${base}(1)${ending}`, `${base} (1)${ending}`];
}

// What the card says once its copy is saved: where the copy went, and that only the exact name will do.
function savedNote(name) {
    const [joined, spaced] = numberedNames(name);
    return `Saved as ${name}, into the browser's downloads folder (or where the browser asked). The firmware ` +
        `looks for exactly ${name}: where that folder already held a file of the name, the browser may have ` +
        `named this copy ${joined} or ${spaced}. Then delete the older copy, or rename the new one to exactly ` +
        `${name}.`;
}

async function save(row) {
    // A copy of the file's exact bytes under the stored name; the chosen file itself keeps its name. A file inside
    // a zip is inflated whole first, which takes a while for a large one, so the card says so meanwhile.
    row.saveButton.disabled = true;
    row.saveStatus.textContent = "Making the copy\u2026";
    const making = (done, total) => {
        row.saveStatus.textContent = `Making the copy\u2026 ${Math.floor(done / 1048576)} of ` +
            `${Math.ceil(total / 1048576)} MiB`;
    };
    let blob;
    try {
        blob = await row.item.blob(making);
    } catch (error) {
        if (error instanceof ScannerEnded)
            return;
        row.saveStatus.textContent = "The copy could not be made: " + error.message;
        row.saveButton.disabled = false;
        return;
    }
    const url = URL.createObjectURL(blob.type === copyType ? blob : new Blob([blob], { type: copyType }));
    downloadUrls.push(url);
    // The browser has the bytes once its download has begun; the URL, which holds them, goes a minute later.
    setTimeout(() => {
        URL.revokeObjectURL(url);
        downloadUrls = downloadUrls.filter((kept) => kept !== url);
    }, blobUrlLife);
    const link = element("a", "");
    link.href = url;
    link.download = row.storedName;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    row.saveButton.disabled = false;
    row.saveStatus.textContent = savedNote(row.storedName);
    announce(row.saveStatus.textContent);
}

function addRow(item) {
    const row = { item, storedName: null, shownName: item.name, shownLabel: item.label };
    row.heading = element("h3", "file-name");
    row.bar = element("progress", "");
    row.bar.max = 1;
    row.bar.value = 0;
    row.bar.setAttribute("aria-label", "Reading " + item.name);
    row.reading = element("p", "reading", "Waiting…");
    row.node = element("li", "file", row.heading, row.reading);
    document.getElementById("file-list").append(row.node);
    return row;
}

// The progress of a file's reading, and once every byte is in (scanning), that the scan runs.
function showReading(row, done, total, scanning = false) {
    if (scanning) {
        row.reading.replaceChildren(`All ${Math.ceil(total / 1048576)} MiB read; looking for the stored name\u2026`);
        return;
    }
    if (done >= total)
        return;
    if (!row.bar.isConnected)
        row.reading.replaceChildren("Reading ", row.bar, " ");
    row.bar.max = total;
    row.bar.value = done;
    const mebibytes = (bytes, round) => round(bytes / 1048576);
    row.reading.lastChild.textContent = ` ${mebibytes(done, Math.floor)} of ${mebibytes(total, Math.ceil)} MiB`;
}

function showResult(row, result) {
    row.reading.remove();
    row.shownName = result.shownName;
    row.node.append(coreLines(result.lines, [result.shownName], result.capsule ? "lines" : "page-lines"));
    announce(row.shownLabel + ": " + result.lines.map((line) => line.text).join(" "));
    if (!result.capsule || !result.applicable)
        return;
    row.storedName = result.storedName;
    const button = element("button", "save", "Save as " + result.storedName);
    button.type = "button";
    const hint = element("span", "hint", "Saves a copy named " + result.storedName +
        "; the file you chose keeps its name. The copy goes into the root (top folder) of the USB flash drive.");
    row.saveButton = button;
    row.saveStatus = element("p", "saved");
    row.saveRow = element("div", "save-row", button, hint);
    row.node.append(row.saveRow, row.saveStatus);
}

// Whether two items hold the same bytes, read piece by piece as the scan reads them; an item that cannot be read
// holds no bytes to match.
async function sameBytes(a, b) {
    if (a.size !== b.size)
        return false;
    const left = a.pieces();
    const right = b.pieces();
    try {
        for (;;) {
            const [one, other] = await Promise.all([left.next(), right.next()]);
            if (one.done || other.done)
                return one.done && other.done;
            const x = new Uint8Array(one.value);
            const y = new Uint8Array(other.value);
            if (x.length !== y.length || x.some((byte, index) => byte !== y[index]))
                return false;
        }
    } catch (error) {
        return false;
    } finally {
        await Promise.all([left.return().catch(() => {}), right.return().catch(() => {})]);
    }
}

// How the files of one group stand to each other: copies of one capsule when they store the name alike and hold
// the same bytes, the same name with other bytes, or names that differ in case.
async function groupKind(group) {
    if (!group.every((row) => row.storedName === group[0].storedName))
        return SameNameKind.caseDiffers;
    for (const row of group.slice(1)) {
        if (!(await sameBytes(group[0].item, row.item)))
            return SameNameKind.otherBytes;
    }
    return SameNameKind.copies;
}

// Tells each file whose stored name another chosen file stores too (one name on a stick), before anything is
// saved, in the core's words and with the name as that file's own button spells it.
async function markSameNames(scanner) {
    const named = rowsToSave();
    const groups = [];
    for (let i = 0; i < named.length; ++i) {
        const before = named.slice(0, i).map((row) => row.storedName);
        const earlier = await scanner.ask("sameNameIndex", [named[i].storedName, before]);
        if (earlier < 0)
            groups.push([named[i]]);
        else
            groups.find((group) => group.includes(named[earlier])).push(named[i]);
    }
    for (const group of groups.filter((members) => members.length > 1)) {
        const names = group.map((row) => row.item.label);
        const kind = await groupKind(group);
        for (const row of group) {
            const lines = await scanner.ask("sameName", [kind, names, row.storedName]);
            const note = coreLines(lines, group.map((member) => member.shownLabel), "note");
            row.saveRow.before(note);
        }
        announce((await scanner.ask("sameName", [kind, names, group[0].storedName])).map((line) => line.text)
            .join(" "));
    }
}

// The cards whose files have a stored name that a copy may be given, in the cards' order.
export function rowsToSave() {
    return rows.filter((row) => row.storedName !== null);
}

// Saves the copy of the card whose Save button was pressed; nothing for any other element.
export function saveByButton(target) {
    const row = rows.find((candidate) => candidate.saveButton !== undefined && candidate.saveButton === target);
    if (row)
        save(row);
}

// Shows what the core says of each chosen file, in order of its path, asking scanner, the choice's own; a new choice
// replaces the last one and ends its scanner, so that nothing of the last one goes on or reaches a card. Of a
// folder's files only capsules and zips are taken up, as the tool takes only the capsules beside it; a folder
// without either says how many files it held. Where nothing can be shown, the page says why.
export async function showChoice(scanner, choice, problem = null) {
    const thisBatch = ++batch;
    if (choiceScanner)
        choiceScanner.end();
    choiceScanner = scanner;
    try {
        await showBatch(thisBatch, scanner, choice, problem);
    } catch (error) {
        // An ended choice stops at its next question; anything else is the page's own fault, and shows as one.
        if (thisBatch === batch || !(error instanceof ScannerEnded))
            throw error;
    }
}

async function showBatch(thisBatch, scanner, choice, problem) {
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
            if (thisBatch !== batch)
                return;
            const row = addRow(item);
            rows.push(row);
            try {
                const title = [];
                for (const part of item.title)
                    title.push(await scanner.ask("shownName", [part]));
                title.forEach((part, index) => row.heading.append(index === 0 ? "" : " \u203A ", isolated(part)));
                row.shownLabel = title.join(" \u203A ");
                showResult(row, await scanner.describe(item,
                    (done, total, scanning) => showReading(row, done, total, scanning)));
            } catch (error) {
                if (error instanceof ScannerEnded)
                    throw error;
                row.reading.textContent = "The page could not scan this file: " + error.message;
            }
        }
        if (thisBatch !== batch)
            return;
        await markSameNames(scanner);
        if (thisBatch !== batch || rowsToSave().length === 0)
            return;
        const canPickFolder = typeof window.showDirectoryPicker === "function";
        document.getElementById("stick").hidden = false;
        document.getElementById("copy-to-stick").hidden = !canPickFolder;
        document.getElementById("copy-how").hidden = !canPickFolder;
        document.getElementById("copy-by-hand").hidden = canPickFolder;
    } finally {
        if (thisBatch === batch)
            shown.setAttribute("aria-busy", "false");
    }
}
