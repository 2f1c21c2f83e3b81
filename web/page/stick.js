// The copy to a USB stick, where the browser can write into a folder: each file with a usable stored name is
// written there under that name, its exact bytes, and nothing on the stick is ever replaced.

// The core's kinds of copy outcome and refusal, in the order of its CopyOutcome and CopyRefusal.
const copyOutcome = { written: 0, takenByFile: 1, takenByFolder: 2, noRoom: 3, failed: 4 };
const copyRefusal = { notAllowed: 0, notChosen: 1 };

// The entry of folder that bears name, as "file", "folder", or null when there is none.
async function entryKind(folder, name) {
    try {
        await folder.getFileHandle(name);
        return "file";
    } catch (error) {
        if (error.name === "TypeMismatchError")
            return "folder";
        if (error.name === "NotFoundError")
            return null;
        throw error;
    }
}

// Writes the item's bytes into folder under name: "written", "file" or "folder" when an entry of that name turned
// up since the look (it is left as it is), "noRoom" when the stick is full; throws when the browser refuses
// otherwise. Whatever went wrong, no part of the copy is left behind.
async function writeCopy(folder, name, item) {
    const handle = await folder.getFileHandle(name, { create: true });
    // A file made here is empty; one with bytes in it appeared since the look and is not replaced.
    if ((await handle.getFile()).size !== 0)
        return "file";
    let writable = null;
    try {
        writable = await handle.createWritable();
        await writable.write(await item.blob());
        await writable.close();
    } catch (error) {
        if (writable)
            await writable.abort().catch(() => {});
        await folder.removeEntry(name).catch(() => {});
        if (error.name === "QuotaExceededError")
            return "noRoom";
        throw error;
    }
    return "written";
}

function stickLine(lines, shownNames, className = "") {
    const item = element("li", className, coreLines(lines, shownNames, "stick-lines"));
    document.getElementById("stick-list").append(item);
    announce(lines.map((line) => line.text).join(" "));
}

// Writes every file with a usable stored name into folder under that name, and never replaces what is there: a
// name that is taken, also by a name that differs only in case, is reported with the entry as the stick spells it.
async function copyToFolder(scanner, folder) {
    document.getElementById("stick-list").replaceChildren();
    if (folder.requestPermission && (await folder.requestPermission({ mode: "readwrite" })) !== "granted") {
        stickLine(await scanner.ask("copyRefused", [copyRefusal.notAllowed]), []);
        return;
    }
    const present = [];
    for await (const name of folder.keys())
        present.push(name);
    let written = 0;
    let refused = 0;
    for (const row of results.rows.filter((candidate) => candidate.storedName !== null)) {
        const name = row.storedName;
        const item = row.item;
        let outcome;
        let onStick = name;
        try {
            const index = await scanner.ask("sameNameIndex", [name, present]);
            if (index >= 0) {
                onStick = present[index];
                outcome = await entryKind(folder, onStick) === "folder" ? "folder" : "file";
            } else {
                outcome = await entryKind(folder, name) || await writeCopy(folder, name, item);
            }
        } catch (error) {
            outcome = "failed";
        }
        if (outcome !== "noRoom" && outcome !== "failed")
            present.push(onStick);
        const kind = { written: "written", file: "takenByFile", folder: "takenByFolder", noRoom: "noRoom",
            failed: "failed" }[outcome];
        const lines = await scanner.ask("copy", [copyOutcome[kind], item.label, name, onStick, item.size]);
        stickLine(lines, [row.shownLabel, onStick], outcome === "written" ? "written" : "");
        if (outcome === "written")
            ++written;
        else
            ++refused;
    }
    stickLine(await scanner.ask("copySummary", [folder.name || "", written, refused]), [folder.name || ""],
        "summary");
}

// Asks for the stick's root folder and copies to it. The browser's picker ends with the same AbortError whether it
// was closed or its question whether the page may edit files was refused, so that line covers both.
async function chooseStickAndCopy(scanner) {
    let folder;
    try {
        folder = await window.showDirectoryPicker({ id: "usb-stick", mode: "readwrite" });
    } catch (error) {
        document.getElementById("stick-list").replaceChildren();
        const refusal = error.name === "AbortError" ? copyRefusal.notChosen : copyRefusal.notAllowed;
        stickLine(await scanner.ask("copyRefused", [refusal]), []);
        return;
    }
    await copyToFolder(scanner, folder);
}
