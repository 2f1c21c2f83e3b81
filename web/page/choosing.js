// Choosing and dropping: the file and folder buttons, and drops of files and folders onto the page; each gives the
// files to take up, and a chosen or dropped folder gives the files in it and in its folders a few levels down, each
// with its path inside that folder, since an unpacked download holds its capsule a folder or two below the top.

import { blobPieces } from "./worker.js";
import { note } from "./words.js";

// How many levels of folders below a chosen or dropped folder are looked into.
const folderDepth = 4;

// A chosen file as the cards take it: its name, its label on the card (its path inside a chosen folder), its size,
// its pieces and its bytes.
export function fileItem({ file, path }) {
    return { name: file.name, label: path.join(" \u203A "), title: path, size: file.size,
        pieces: () => blobPieces(file), blob: async () => file };
}

// A file chosen as it is, or found in the folder numbered folder (an index into the choice's folders) at path.
function chosenFile(file, path = [file.name], folder = null) {
    return { file, path, folder };
}

// The files in a folder's handle and in its folders down to folderDepth, each at its path below prefix.
async function filesInHandle(folder, prefix = [], depth = 0) {
    const files = [];
    for await (const handle of folder.values()) {
        if (handle.kind === "file")
            files.push({ file: await handle.getFile(), path: [...prefix, handle.name] });
        else if (depth < folderDepth)
            files.push(...await filesInHandle(handle, [...prefix, handle.name], depth + 1));
    }
    return files;
}

// The files in a folder's entry and in its folders down to folderDepth; throws where the browser does not let the
// page read them.
async function filesInEntry(entry, prefix = [], depth = 0) {
    const fileOf = (inner) => new Promise((resolve, reject) => inner.file(resolve, reject));
    const reader = entry.createReader();
    const files = [];
    for (;;) {
        const some = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (some.length === 0)
            return files;
        for (const inner of some) {
            if (inner.isFile)
                files.push({ file: await fileOf(inner), path: [...prefix, inner.name] });
            else if (inner.isDirectory && depth < folderDepth)
                files.push(...await filesInEntry(inner, [...prefix, inner.name], depth + 1));
        }
    }
}

// What each dropped item is, taken while the drop's data can still be read (only during the event): its entry, its
// file, and the promise of its file-system handle where the browser has one.
export function droppedItems(transfer) {
    const items = Array.from(transfer.items || []).filter((item) => item.kind === "file");
    if (items.length === 0)
        return Array.from(transfer.files || [], (file) => ({ entry: null, file, handle: null }));
    return items.map((item) => {
        const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
        const handle = item.getAsFileSystemHandle ? item.getAsFileSystemHandle().catch(() => null) : null;
        return { entry, file: item.getAsFile(), handle };
    });
}

// The choice a drop makes: dropped files as they are, and the files of each dropped folder, read through its entry
// or, where the browser cannot read the entry (Chromium from file://), through its handle, which leaves out the
// files whose names the browser will not hand over; each folder says how many files it held and whether some may
// be withheld. Throws when a folder can be read neither way.
export async function droppedChoice(dropped) {
    const files = [];
    const folders = [];
    for (const { entry, file, handle } of dropped) {
        if (!entry || !entry.isDirectory) {
            if (file)
                files.push(chosenFile(file));
            continue;
        }
        let found;
        let withheld = false;
        try {
            found = await filesInEntry(entry);
        } catch (error) {
            const folder = handle ? await handle : null;
            if (!folder || folder.kind !== "directory")
                throw error;
            found = await filesInHandle(folder);
            withheld = true;
        }
        folders.push({ name: entry.name, looked: found.length, withheld });
        files.push(...found.map((inner) => chosenFile(inner.file, inner.path, folders.length - 1)));
    }
    return { files, folders };
}

// The choice of the folder button: the files in the chosen folder down to folderDepth, each at its path inside it.
export function folderChoice(files) {
    const within = files.map((file) => ({ file, parts: file.webkitRelativePath.split("/") }))
        .filter(({ parts }) => parts.length >= 2 && parts.length <= folderDepth + 2);
    const name = within.length > 0 ? within[0].parts[0] : "";
    return { files: within.map(({ file, parts }) => chosenFile(file, parts.slice(1), 0)),
        folders: [{ name, looked: within.length, withheld: false }] };
}

// The choice of the file button: the chosen files as they are.
export function filesChoice(files) {
    return { files: Array.from(files, (file) => chosenFile(file)), folders: [] };
}

// Whether a drag carries files, which the page takes, rather than text or a link.
export function carriesFiles(event) {
    return event.dataTransfer && Array.from(event.dataTransfer.types).includes("Files");
}

// Whether this browser has a button that chooses a folder.
export function canChooseFolder() {
    return "webkitdirectory" in document.createElement("input");
}

// The name of the page's note where a dropped folder could be read neither way.
export function unreadableDrop() {
    return canChooseFolder() ? "unreadableDrop" : "unreadableDropNoFolderButton";
}

// The page's note on a folder in which no capsule and no zip was found, with how many files it looked at.
export function noCapsuleInFolder(folder) {
    const count = folder.looked;
    return folder.name ? note("noCapsuleInFolder", { folder: folder.name, count })
        : note("noCapsuleInChosenFolder", { count });
}

// The page's note on a dropped folder read where the browser leaves out files whose names it cannot hand over,
// and tells the page nothing of them: what it may have left out, and where to choose the folder so that it does not.
export function withheld(folder) {
    return note(canChooseFolder() ? "withheldMaybe" : "withheldMaybeNoFolderButton", { folder: folder.name });
}
