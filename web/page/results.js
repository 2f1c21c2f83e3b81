// The cards: one for each chosen file (or file inside a zip), with the core's lines, the plain sentence under each,
// the progress of its reading, and its Save button; and the note on files that store one name.

function element(tag, className, ...children) {
    const node = document.createElement(tag);
    if (className)
        node.className = className;
    node.append(...children);
    return node;
}

// A name the user or an image chose, isolated so that no right-to-left or override character in it can reorder
// the text around it; always text, never markup.
function isolated(name) {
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
function coreLines(lines, shownNames, className = "lines") {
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

const announcer = () => document.getElementById("announcer");
function announce(text) {
    const log = announcer();
    log.append(element("p", "", text));
    while (log.childElementCount > 20)
        log.firstElementChild.remove();
}

// Code points of a string, so that names compare by code point rather than by UTF-16 unit.
function codePoints(text) {
    return Array.from(text, (character) => character.codePointAt(0));
}

function compareCodePoints(a, b) {
    const left = codePoints(a);
    const right = codePoints(b);
    for (let i = 0; i < Math.min(left.length, right.length); ++i) {
        if (left[i] !== right[i])
            return left[i] - right[i];
    }
    return left.length - right.length;
}

// The order of the cards: by name with case ignored, then by code point.
function byName(a, b) {
    return compareCodePoints(a.toLowerCase(), b.toLowerCase()) || compareCodePoints(a, b);
}

// The order of cards headed by paths: part by part, each by name, a shorter path before the longer it begins.
function byPath(a, b) {
    for (let i = 0; i < Math.min(a.length, b.length); ++i) {
        const order = byName(a[i], b[i]);
        if (order !== 0)
            return order;
    }
    return a.length - b.length;
}

const results = {
    rows: [],
    batch: 0,
    downloadUrls: [],
};

function clearResults() {
    for (const url of results.downloadUrls)
        URL.revokeObjectURL(url);
    results.downloadUrls = [];
    results.rows = [];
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
        row.saveStatus.textContent = "The copy could not be made: " + error.message;
        row.saveButton.disabled = false;
        return;
    }
    const url = URL.createObjectURL(blob.type === copyType ? blob : new Blob([blob], { type: copyType }));
    results.downloadUrls.push(url);
    // The browser has the bytes once its download has begun; the URL, which holds them, goes a minute later.
    setTimeout(() => {
        URL.revokeObjectURL(url);
        results.downloadUrls = results.downloadUrls.filter((kept) => kept !== url);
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
    button.addEventListener("click", () => save(row));
    const hint = element("span", "hint", "Saves a copy named " + result.storedName +
        "; the file you chose keeps its name. The copy goes into the root (top folder) of the USB flash drive.");
    row.saveButton = button;
    row.saveStatus = element("p", "saved");
    row.saveRow = element("div", "save-row", button, hint);
    row.node.append(row.saveRow, row.saveStatus);
}

// The core's kinds of files that store one name, in the order of its SameNameKind.
const sameNameKind = { copies: 0, otherBytes: 1, caseDiffers: 2 };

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
        return sameNameKind.caseDiffers;
    for (const row of group.slice(1)) {
        if (!(await sameBytes(group[0].item, row.item)))
            return sameNameKind.otherBytes;
    }
    return sameNameKind.copies;
}

// Tells each file whose stored name another chosen file stores too (one name on a stick), before anything is
// saved, in the core's words and with the name as that file's own button spells it.
async function markSameNames(scanner) {
    const named = results.rows.filter((row) => row.storedName !== null);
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
