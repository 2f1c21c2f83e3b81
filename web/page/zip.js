// The opening of a chosen or dropped zip: the core reads its directory from the pieces the page reads for it, and
// each .CAP entry in it becomes an item like a chosen file, whose bytes the browser inflates and nothing else does.

import { ZipEndStatus, ZipEntryStatus, ZipProblem, zip64EndRecordLength, zipEndSearchLength,
    zipLocalHeaderLength } from "core-seam";
import { blobPieces, pieceSize } from "./worker.js";

// The directory is read in windows of this size, or of what one record needs where that is more.
const zipWindowSize = 1 << 20;

function readRange(blob, start, length) {
    return blob.slice(start, start + length).arrayBuffer();
}

// The pieces of a stream of bytes, gathered into pieces of pieceSize bytes (the last one shorter), each an
// ArrayBuffer of its own that can be handed over.
async function* streamPieces(stream) {
    const reader = stream.getReader();
    let parts = [];
    let length = 0;
    const take = (count) => {
        const piece = new Uint8Array(count);
        let filled = 0;
        while (filled < count) {
            const part = parts[0];
            const used = Math.min(part.length, count - filled);
            piece.set(part.subarray(0, used), filled);
            filled += used;
            if (used === part.length)
                parts.shift();
            else
                parts[0] = part.subarray(used);
        }
        length -= count;
        return piece.buffer;
    };
    try {
        for (;;) {
            const { done, value } = await reader.read();
            if (done)
                break;
            parts.push(value);
            length += value.length;
            while (length >= pieceSize)
                yield take(pieceSize);
        }
        if (length > 0)
            yield take(length);
    } finally {
        parts = [];
        reader.cancel().catch(() => {});
    }
}

// An item that holds only the core's lines about a zip or one of its entries, and no bytes to read; zipPath is the
// zip's path inside a chosen folder, or its name.
function linesItem(zip, zipPath, entryName, lines) {
    const title = entryName === null ? zipPath : [...zipPath, entryName];
    return { name: entryName === null ? zip.name : entryName, label: title.join(" \u203A "), title, size: 0, lines };
}

// The item of one .CAP entry: its bytes as the browser inflates them (stored entries as they are), found through
// its local header when they are first wanted. A deflated entry's packed pieces go to a worker to be inflated, for
// its scan and for a saved copy, so that this page's thread only reads them; its pieces as this thread inflates
// them serve only to compare it with another file.
function entryItem(scanner, zip, zipPath, entry) {
    let dataOffset;
    const packed = async () => {
        if (dataOffset === undefined) {
            const header = await readRange(zip, entry.localHeaderOffset, zipLocalHeaderLength);
            dataOffset = await scanner.ask("zipDataOffset", [header, entry.localHeaderOffset, entry.compressedSize,
                zip.size], [header]);
        }
        if (dataOffset === null)
            throw new Error("entry-data-missing");
        return zip.slice(dataOffset, dataOffset + entry.compressedSize);
    };
    const stored = entry.stored;
    const title = [...zipPath, entry.name];
    const item = {
        name: entry.name,
        label: title.join(" \u203A "),
        title,
        size: entry.uncompressedSize,
        pieces: async function* () {
            const bytes = await packed();
            yield* stored ? blobPieces(bytes) : streamPieces(bytes.stream().pipeThrough(
                new DecompressionStream("deflate-raw")));
        },
        packedPieces: stored ? null : async function* () {
            yield* blobPieces(await packed());
        },
        blob: async (onProgress) => (stored ? packed() : scanner.inflatedBlob(item, onProgress)),
    };
    return item;
}

// The items of a chosen zip at zipPath: one for each entry the core takes up, or one that says why there is none.
export async function zipItems(scanner, zip, zipPath = [zip.name]) {
    const problem = async (lines) => [linesItem(zip, zipPath, null, await lines)];
    const zipProblem = (kind) => problem(scanner.ask("zipProblem", [kind, zip.name]));
    if (typeof DecompressionStream !== "function" || typeof Response !== "function")
        return zipProblem(ZipProblem.cannotUnpack);
    const tail = await readRange(zip, Math.max(0, zip.size - zipEndSearchLength), zipEndSearchLength);
    let directory = await scanner.ask("zipEnd", [tail, zip.size], [tail]);
    if (directory.status === ZipEndStatus.needsZip64Record) {
        const record = await readRange(zip, directory.zip64RecordOffset, zip64EndRecordLength);
        directory = await scanner.ask("zip64End", [record], [record]);
    }
    if (directory.status !== ZipEndStatus.found)
        return zipProblem(ZipProblem.notReadable);
    const directoryEnd = directory.directoryOffset + directory.directorySize;
    const entries = [];
    let position = directory.directoryOffset;
    let needed = 0;
    for (let first = true; ; first = false) {
        const length = Math.max(needed, Math.min(zipWindowSize, directoryEnd - position));
        const window = await readRange(zip, position, length);
        const walk = await scanner.ask("zipEntries", [window, position, first], [window]);
        entries.push(...walk.entries);
        // The walk asks for more where a window ends inside a record; it always moves on or asks for more bytes.
        if (walk.status !== ZipEntryStatus.needsBytes || (walk.position === position && walk.needed <= length))
            break;
        position = walk.position;
        needed = walk.needed;
    }
    if (entries.length === 0)
        return problem(scanner.ask("zipWithoutEntries", [zip.name]));
    return entries.map((entry) => (entry.problem.length === 0 ? entryItem(scanner, zip, zipPath, entry)
        : linesItem(zip, zipPath, entry.name, entry.problem)));
}
