// Choosing and dropping: the file and folder buttons, and drops of files and folders onto the page; each gives the
// files to take up, and a dropped folder gives the files directly inside it, as the tool takes the files beside it.

// A chosen file as the cards take it: its name, its label on the card, its size, its pieces and its bytes.
function fileItem(file) {
    return { name: file.name, label: file.name, title: [file.name], size: file.size, pieces: () => blobPieces(file),
        blob: async () => file };
}

// The files directly inside a folder's handle, in the order the browser lists them.
async function filesInHandle(folder) {
    const files = [];
    for await (const handle of folder.values()) {
        if (handle.kind === "file")
            files.push(await handle.getFile());
    }
    return files;
}

// The files directly inside a folder's entry; throws where the browser does not let the page read them.
async function filesInEntry(entry) {
    const fileOf = (inner) => new Promise((resolve, reject) => inner.file(resolve, reject));
    const reader = entry.createReader();
    const files = [];
    for (;;) {
        const some = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (some.length === 0)
            return files;
        for (const inner of some.filter((candidate) => candidate.isFile))
            files.push(await fileOf(inner));
    }
}

// What each dropped item is, taken while the drop's data can still be read (only during the event): its entry, its
// file, and the promise of its file-system handle where the browser has one.
function droppedItems(transfer) {
    const items = Array.from(transfer.items || []).filter((item) => item.kind === "file");
    if (items.length === 0)
        return Array.from(transfer.files || [], (file) => ({ entry: null, file, handle: null }));
    return items.map((item) => {
        const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
        const handle = item.getAsFileSystemHandle ? item.getAsFileSystemHandle().catch(() => null) : null;
        return { entry, file: item.getAsFile(), handle };
    });
}

// The files of a drop: dropped files as they are, and of each dropped folder the files directly inside it, read
// through its entry or, where the browser cannot read the entry (Chromium from file://), through its handle.
// Throws when a folder can be read neither way.
async function droppedFiles(dropped) {
    const files = [];
    for (const { entry, file, handle } of dropped) {
        if (!entry || !entry.isDirectory) {
            if (file)
                files.push(file);
            continue;
        }
        try {
            files.push(...await filesInEntry(entry));
        } catch (error) {
            const folder = handle ? await handle : null;
            if (!folder || folder.kind !== "directory")
                throw error;
            files.push(...await filesInHandle(folder));
        }
    }
    return files;
}

// Wires the buttons and the drop to take(items, noFiles), which shows them.
function wireChoosing(take) {
    const fileInput = document.getElementById("file-input");
    const folderInput = document.getElementById("folder-input");
    document.getElementById("choose-files").addEventListener("click", () => fileInput.click());
    fileInput.addEventListener("change", () => {
        take(Array.from(fileInput.files));
        fileInput.value = "";
    });
    if ("webkitdirectory" in folderInput) {
        document.getElementById("choose-folder").hidden = false;
        document.getElementById("folder-note").hidden = false;
        document.getElementById("choose-folder").addEventListener("click", () => folderInput.click());
        folderInput.addEventListener("change", () => {
            // The files directly inside the chosen folder, as the tool takes the files beside it.
            take(Array.from(folderInput.files).filter((file) => file.webkitRelativePath.split("/").length === 2));
            folderInput.value = "";
        });
    }

    const dropZone = document.getElementById("drop-zone");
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
        const dropped = droppedItems(event.dataTransfer);
        let files;
        try {
            files = await droppedFiles(dropped);
        } catch (error) {
            take([], "The dropped folder could not be read. Choose it with \u201CChoose a folder\u2026\u201D " +
                "instead.");
            return;
        }
        take(files);
    });
}
