// The copy to a USB stick, where the browser can write into a folder: each file with a usable stored name is
// written there under that name, its exact bytes, and nothing on the stick is ever replaced; and where it cannot,
// the steps of the copy by hand for the system the browser runs on.

import { CopyOutcome, CopyRefusal } from "core-seam";
import { announce, coreLines } from "./results.js";
import { element } from "./words.js";

// What an entry of folder that bears name makes of a copy there: takenByFile or takenByFolder, or null when there is
// none.
async function entryInTheWay(folder, name) {
    try {
        await folder.getFileHandle(name);
        return CopyOutcome.takenByFile;
    } catch (error) {
        if (error.name === "TypeMismatchError")
            return CopyOutcome.takenByFolder;
        if (error.name === "NotFoundError")
            return null;
        throw error;
    }
}

// Writes the item's bytes into folder under name: the CopyOutcome written, takenByFile when a file of that name
// turned up since the look (it is left as it is), noRoom when the stick is full; throws when the browser refuses
// otherwise. Whatever went wrong, no part of the copy is left behind.
async function writeCopy(folder, name, item) {
    const handle = await folder.getFileHandle(name, { create: true });
    // A file made here is empty; one with bytes in it appeared since the look and is not replaced.
    if ((await handle.getFile()).size !== 0)
        return CopyOutcome.takenByFile;
    let writable = null;
    try {
        writable = await handle.createWritable();
        // A zip's entry is unpacked whole for it, with no card to show how far.
        await writable.write(await item.blob(() => {}));
        await writable.close();
    } catch (error) {
        if (writable)
            await writable.abort().catch(() => {});
        await folder.removeEntry(name).catch(() => {});
        if (error.name === "QuotaExceededError")
            return CopyOutcome.noRoom;
        throw error;
    }
    return CopyOutcome.written;
}

function stickLine(lines, shownNames, className = "") {
    const item = element("li", className, coreLines(lines, shownNames, "stick-lines"));
    document.getElementById("stick-list").append(item);
    announce(lines.map((line) => line.text).join(" "));
}

// Writes every file with a usable stored name into folder under that name, and never replaces what is there: a
// name that is taken, also by a name that differs only in case, is reported with the entry as the stick spells it.
async function copyToFolder(scanner, folder, rows) {
    document.getElementById("stick-list").replaceChildren();
    if (folder.requestPermission && (await folder.requestPermission({ mode: "readwrite" })) !== "granted") {
        stickLine(await scanner.ask("copyRefused", [CopyRefusal.notAllowed]), []);
        return;
    }
    const present = [];
    for await (const name of folder.keys())
        present.push(name);
    let written = 0;
    let refused = 0;
    for (const row of rows) {
        const name = row.storedName;
        const item = row.item;
        let outcome;
        let onStick = name;
        try {
            const index = await scanner.ask("sameNameIndex", [name, present]);
            if (index >= 0) {
                onStick = present[index];
                outcome = await entryInTheWay(folder, onStick) ?? CopyOutcome.takenByFile;
            } else {
                outcome = await entryInTheWay(folder, name) ?? await writeCopy(folder, name, item);
            }
        } catch (error) {
            outcome = CopyOutcome.failed;
        }
        if (outcome !== CopyOutcome.noRoom && outcome !== CopyOutcome.failed)
            present.push(onStick);
        const lines = await scanner.ask("copy", [outcome, item.label, name, onStick, item.size]);
        stickLine(lines, [row.shownLabel, onStick], outcome === CopyOutcome.written ? "written" : "");
        if (outcome === CopyOutcome.written)
            ++written;
        else
            ++refused;
    }
    stickLine(await scanner.ask("copySummary", [folder.name || "", written, refused]), [folder.name || ""],
        "summary");
}

// Asks for the stick's root folder and copies the rows' files to it. The browser's picker ends with the same
// AbortError whether it was closed or its question whether the page may edit files was refused, so that line covers
// both.
export async function chooseStickAndCopy(scanner, rows) {
    let folder;
    try {
        folder = await window.showDirectoryPicker({ id: "usb-stick", mode: "readwrite" });
    } catch (error) {
        document.getElementById("stick-list").replaceChildren();
        const refusal = error.name === "AbortError" ? CopyRefusal.notChosen : CopyRefusal.notAllowed;
        stickLine(await scanner.ask("copyRefused", [refusal]), []);
        return;
    }
    await copyToFolder(scanner, folder, rows);
}

// The system the browser reports it runs on, as the steps to the stick name them, or null where it names none of
// them. A phone's or a Chromebook's browser reports Linux as its platform where it has no userAgentData, so that
// its agent's own word is looked at first.
export function systemOfThisBrowser() {
    const reported = (navigator.userAgentData && navigator.userAgentData.platform) || navigator.platform || "";
    const agent = navigator.userAgent || "";
    if (/android/i.test(reported) || /Android/.test(agent))
        return "android";
    if (/chrome ?os|cros/i.test(reported) || /CrOS/.test(agent))
        return "chromeos";
    if (/mac|iphone|ipad/i.test(reported))
        return "macos";
    if (/win/i.test(reported))
        return "windows";
    if (/linux/i.test(reported))
        return "linux";
    return null;
}

// Shows the steps of the copy by hand for system, one of the choices of the steps' list, and hides the others.
export function showStepsFor(system) {
    const choice = document.getElementById("steps-system");
    if (system !== null)
        choice.value = system;
    for (const steps of document.querySelectorAll("#copy-by-hand .steps"))
        steps.hidden = steps.dataset.system !== choice.value;
}
