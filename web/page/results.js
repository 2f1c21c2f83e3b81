// The cards: one for each chosen file (or file inside a zip) of a choice, led by the plain sentence of what came of
// it and what to do, with its Save button, the progress of its reading, and the tool's own lines below; and the note
// on files that store one name.

import { cardSentences, pageNotes } from "line-sentences";
import { SameNameKind } from "core-seam";
import { fileItem, noCapsuleInFolder, withheld } from "./choosing.js";
import { byPath } from "./order.js";
import { ScannerEnded, copyType } from "./worker.js";
import { element, isolated, lineSentence, note } from "./words.js";
import { zipItems } from "./zip.js";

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

// The core's lines as it wrote them, each with its kind.
export function coreLines(lines, shownNames, className = "lines") {
    // The tool's lines are in English whatever language the page speaks.
    const block = element("div", className);
    block.lang = "en";
    for (const line of lines) {
        const entry = element("div", "entry", coreLine(line.text, shownNames));
        entry.dataset.kind = line.kind;
        block.append(entry);
    }
    return block;
}

// Says parts (text, or elements such as isolated names) to a screen reader, as a line of the page's log.
export function announce(...parts) {
    const log = document.getElementById("announcer");
    log.append(element("p", "", ...parts));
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

// Names a browser may give a saved copy when its downloads folder already holds one of the name: a number before
// the extension, without a space (Firefox) or with one (others).
function numberedNames(name) {
    const dot = name.lastIndexOf(".");
    const [base, ending] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
    return { joined: `${base}(1)${ending}`, spaced: `${base} (2)${ending}` };
}

// How much is done, as a fraction in whole percents.
const percent = (done, total) => Math.floor((100 * done) / Math.max(1, total)) / 100;

async function save(row) {
    // A copy of the file's exact bytes under the stored name; the chosen file itself keeps its name. A file inside
    // a zip is inflated whole first, which takes a while for a large one, so the card says so meanwhile.
    row.saveButton.disabled = true;
    row.saveStatus.replaceChildren(...note("makingCopy", { percent: 0 }));
    const making = (done, total) => row.saveStatus.replaceChildren(...note("makingCopy",
        { percent: percent(done, total) }));
    let blob;
    try {
        blob = await row.item.blob(making);
    } catch (error) {
        if (error instanceof ScannerEnded)
            return;
        row.saveStatus.replaceChildren(...note("copyNotMade"));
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
    // The page knows only what it asked of the browser: whether the copy was saved, and under which name, the
    // browser alone knows.
    row.saveStatus.replaceChildren(...note("saveAsked", { name: row.storedName, ...numberedNames(row.storedName) }));
    announce(row.saveStatus.textContent);
}

function addRow(item) {
    const row = { item, storedName: null, shownName: item.name, shownLabel: item.label };
    row.heading = element("h3", "file-name");
    row.bar = element("progress", "");
    row.bar.max = 1;
    row.bar.value = 0;
    row.bar.setAttribute("aria-label", item.name);
    row.reading = element("p", "reading", ...note("waiting"));
    row.node = element("li", "file", row.heading, row.reading);
    row.node.tabIndex = -1;
    document.getElementById("file-list").append(row.node);
    return row;
}

// The progress of a file's reading, and once every byte is in (scanning), that the scan runs.
function showReading(row, done, total, scanning = false) {
    if (scanning) {
        row.reading.replaceChildren(...note("scanning"));
        return;
    }
    if (done >= total)
        return;
    row.bar.max = total;
    row.bar.value = done;
    row.reading.replaceChildren(...note("reading", { percent: percent(done, total) }), " ", row.bar);
}

// What leads a card: the sentence of the last of its lines that has one, or the note that the page cannot tell,
// with its mark and whether the tool's lines are folded.
function outcomeOf(lines, values) {
    const said = lines.filter((line) => line.kind in cardSentences);
    if (said.length === 0)
        return { ...pageNotes.unknownOutcome, fold: false, words: note("unknownOutcome") };
    const kind = said[said.length - 1].kind;
    return { ...cardSentences[kind], words: lineSentence(kind, values) };
}

// The card's first line: its mark, which is a sign as well as a colour, and its sentence.
function outcome(mark, ...sentence) {
    const node = element("p", `outcome mark-${mark}`, element("span", "mark"), element("span", "", ...sentence));
    node.dataset.mark = mark;
    return node;
}

function showResult(row, result) {
    row.reading.remove();
    row.shownName = result.shownName;
    // What is said of a zip or one of its entries, or of a file no capsule by its name, is a sentence already.
    const decided = result.lines.some((line) => line.kind in cardSentences);
    const lead = result.capsule || decided ? outcomeOf(result.lines, { name: result.storedName || "" }) : null;
    const first = lead === null ? outcome("problem", coreLines(result.lines, [result.shownName], "page-lines"))
        : outcome(lead.mark, ...lead.words);
    row.node.append(first);
    // The log keeps the words as they were said, not an element that says them again in a new language.
    announce(isolated(row.shownLabel), ": ", first.lastElementChild.textContent);
    if (result.capsule && result.applicable) {
        row.storedName = result.storedName;
        const button = element("button", "save", ...note("saveAs", { name: result.storedName }));
        button.type = "button";
        const hint = element("span", "hint", ...note("saveHint"));
        row.saveButton = button;
        row.saveStatus = element("p", "saved");
        row.saveRow = element("div", "save-row", button, hint);
        row.node.append(row.saveRow, row.saveStatus);
    }
    if (!result.capsule)
        return;
    // The tool's own lines, as the console shows them, under the heading that says so; folded away where the file
    // is shown to be no capsule at all, whose fixed lines would only alarm.
    const tool = element("details", "tool-lines", element("summary", "", ...note("toolLinesHeading")),
        coreLines(result.lines, [result.shownName]));
    tool.open = !lead.fold;
    row.node.append(tool);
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
            row.saveRow.before(coreLines(lines, group.map((member) => member.shownLabel), "note"));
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

// How long a smooth scroll may take to begin, in milliseconds.
const smoothScrollWait = 600;

// Brings the first card of a choice into view and gives it the focus, so that on a phone the result follows the
// choice; smoothly, unless the reader asked for less motion. Once its result is in (settled), the view goes there
// again only where the card is out of it, as an engine may drop a smooth scroll when the page grows meanwhile.
function showFirstCard(node, settled = false) {
    if (node !== document.getElementById("file-list").firstElementChild)
        return;
    const box = node.getBoundingClientRect();
    if (settled && box.top >= 0 && box.top < window.innerHeight)
        return;
    if (!settled) {
        node.tabIndex = -1;
        node.focus({ preventScroll: true });
    }
    const still = window.matchMedia("(prefers-reduced-motion: reduce)").matches;
    const from = window.scrollY;
    const top = Math.max(0, box.top + from - 8);
    window.scrollTo({ top, behavior: still ? "auto" : "smooth" });
    // A smooth scroll that never began (WebKit under load drops some) becomes a jump.
    if (!still)
        setTimeout(() => node.isConnected && window.scrollY === from && window.scrollTo({ top }), smoothScrollWait);
}


async function showBatch(thisBatch, scanner, choice, problem) {
    clearResults();
    const shown = document.getElementById("results");
    shown.hidden = false;
    shown.setAttribute("aria-busy", "true");
    // One of the page's own notes on the choice as a whole, as a card or above the cards.
    const sayOnce = (words, where = "file-list") => {
        const line = element("p", "page-line", ...words);
        const node = where === "file-list" ? element("li", "", line) : line;
        document.getElementById(where).append(node);
        showFirstCard(node);
        announce(line.textContent);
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
                sayOnce(withheld(folder), "choice-notes");
            if (!taken.some((chosen) => chosen.folder === index))
                sayOnce(noCapsuleInFolder(folder));
        }
        if (taken.length === 0) {
            if (problem !== null || choice.folders.length === 0)
                sayOnce(note(problem || "noFileChosen"));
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
                showFirstCard(row.node);
                showResult(row, await scanner.describe(item,
                    (done, total, scanning) => showReading(row, done, total, scanning)));
                showFirstCard(row.node, true);
            } catch (error) {
                if (error instanceof ScannerEnded)
                    throw error;
                row.reading.replaceWith(outcome(pageNotes.scanFailed.mark, ...note("scanFailed")));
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
