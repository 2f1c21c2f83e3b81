// The worker that holds the core, and the page's questions to it: each file's pieces are read in the page and handed
// over one at a time, so that every engine can scan a file that its workers could not read themselves.

import CorvantelisCore from "page-core";
import { LoadStep, ZipDataStatus, ZipEntryStatus } from "core-seam";

// The text of this script while it runs in the page; each worker is made from it, so that it needs nothing but this
// document, also from file:// and under the page's Content-Security-Policy.
const ownSource = typeof document !== "undefined" ? document.currentScript.textContent : "";

// The page reads a file in pieces of this size and shows its progress after each one.
export const pieceSize = 4 << 20;

// The type of a saved copy's blob, which a browser saves as it is, whatever its name.
export const copyType = "application/octet-stream";

// A worker that has read a file this large is let go once the file is done, since a WebAssembly heap never shrinks:
// the next file gets a fresh worker, and the tab gives the memory back.
const retireAfterBytes = 16 << 20;

// The worker's side: the core and the questions it answers. Runs only inside the worker.
export function startWorker() {
    // emscripten of this age hands back the module at once, with a promise for its start.
    const ready = CorvantelisCore().ready;
    let core = null;

    // A name as the core takes it: UTF-8, terminated. The encoder gives an unpaired surrogate as U+FFFD, as the
    // Windows tool shows one, where emscripten's own conversion would swallow the character after it.
    const encoder = new TextEncoder();
    function utf8(name) {
        const bytes = encoder.encode(name);
        const terminated = new Uint8Array(bytes.length + 1);
        terminated.set(bytes);
        return terminated;
    }

    // Calls the core's function with the arguments as they are typed: text goes as UTF-8, numbers as they are.
    function call(name, returns, ...args) {
        const types = args.map((arg) => (typeof arg === "number" ? "number" : "array"));
        return core.ccall(name, returns, types, args.map((arg) => (typeof arg === "number" ? arg : utf8(arg))));
    }

    // Runs use(address, length) with buffer's bytes in the core's memory, given back after the call; a zip's
    // directory may be larger than the stack that ccall copies arrays onto.
    function withBytes(buffer, use) {
        const bytes = new Uint8Array(buffer);
        const address = core._malloc(Math.max(1, bytes.length));
        try {
            core.HEAPU8.set(bytes, address);
            return use(address, bytes.length);
        } finally {
            core._free(address);
        }
    }

    function zipDirectory(status) {
        return { status, directoryOffset: core.ccall("pageZipDirectoryOffset", "number", [], []),
            directorySize: core.ccall("pageZipDirectorySize", "number", [], []),
            zip64RecordOffset: core.ccall("pageZip64RecordOffset", "number", [], []) };
    }

    // Feeds bytes to the core's load as its next piece, null for a piece that could not be read: the core's answer,
    // a LoadStep.
    function feed(bytes) {
        core.piece = bytes;
        try {
            return core.ccall("pageTakePiece", "number", [], []);
        } finally {
            core.piece = null;
            letGo(bytes);
        }
    }

    // Gives back at once the memory of bytes that were copied where they are wanted: a transferred piece is garbage
    // here from then on, and an engine that collects it only later would hold a large file's size twice over.
    // Chromium's engine (the one with userAgentData) gives a detached buffer's memory back only when it collects,
    // and then collects later, so that there the pieces are left to its collector (measured: 2.3 GiB at the peak of
    // a 1 GiB file with it, 1.6 GiB without; WebKit 1.2 GiB with it, 2.2 GiB without).
    const detachedMemoryGoesAtOnce = !("userAgentData" in self.navigator);
    function letGo(bytes) {
        if (detachedMemoryGoesAtOnce && bytes && bytes.byteOffset === 0 &&
            bytes.byteLength === bytes.buffer.byteLength && typeof bytes.buffer.transfer === "function")
            bytes.buffer.transfer(0);
    }

    // The inflations under way, by the page's number for each: a zip entry's packed pieces go into a
    // DecompressionStream here, so that the page's own thread only reads them, and what comes out goes into the
    // core's load (toCore) or into a blob for a saved copy. step is the core's last answer.
    const inflations = new Map();
    // Where a copy is gathered in parts (see copyInParts), its inflated bytes become a blob of their own every so
    // often, so that the browser, which may keep a blob outside this worker's memory, holds them rather than many
    // small arrays here.
    const blobPartBytes = 16 << 20;

    async function drain(reader, job) {
        try {
            for (;;) {
                const { done, value } = await reader.read();
                if (done)
                    return;
                job.inflated += value.length;
                if (job.toCore) {
                    job.step = feed(value);
                    continue;
                }
                job.chunks.push(value);
                job.chunkBytes += value.length;
                if (job.chunkBytes >= blobPartBytes) {
                    job.blobs.push(new Blob(job.chunks));
                    job.chunks.forEach(letGo);
                    job.chunks = [];
                    job.chunkBytes = 0;
                }
            }
        } catch (error) {
            job.failed = true;
            if (job.toCore)
                job.step = feed(null);
        }
    }

    // A copy's inflated bytes as one blob through a response, which a browser may keep in a file of its own rather
    // than in the memory of any of its programs (see copyInParts). The inflater's small chunks go on gathered into
    // pieces of pieceSize, since a browser that writes the blob's file takes each chunk as a write of its own.
    function copyBlob(readable, job) {
        let piece = new Uint8Array(pieceSize);
        let filled = 0;
        const counted = readable.pipeThrough(new TransformStream({
            transform(chunk, controller) {
                job.inflated += chunk.length;
                for (let at = 0; at < chunk.length;) {
                    const used = Math.min(chunk.length - at, pieceSize - filled);
                    piece.set(chunk.subarray(at, at + used), filled);
                    filled += used;
                    at += used;
                    if (filled === pieceSize) {
                        controller.enqueue(piece);
                        piece = new Uint8Array(pieceSize);
                        filled = 0;
                    }
                }
            },
            flush(controller) {
                if (filled > 0)
                    controller.enqueue(piece.subarray(0, filled));
            },
        }));
        return new Response(counted, { headers: { "Content-Type": copyType } }).blob().catch(() => {
            job.failed = true;
            return null;
        });
    }

    function inflationState(job) {
        return { inflated: job.inflated, step: job.step, failed: job.failed };
    }

    // A report of the core: its lines that are not empty, each with its kind.
    function report(text) {
        const kinds = core.ccall("pageReportKinds", "string", [], []).split("\n").filter((kind) => kind !== "");
        const lines = text.split("\n").filter((line) => line !== "");
        return lines.map((line, index) => ({ text: line, kind: kinds[index] || "" }));
    }

    const methods = {
        hello() {
            return true;
        },
        shownName(name) {
            return call("pageShownName", "string", name);
        },
        isCapsuleName(name) {
            return call("pageIsCapsuleName", "boolean", name);
        },
        notCapsule() {
            return report(call("pageNotCapsuleText", "string"));
        },
        // Starts on a file: true when its pieces are wanted, false when it was refused unread.
        start(name, size) {
            return call("pageStartFile", "boolean", name, size);
        },
        // The next piece of the file, or null where the page could not read it: the core's answer (see feed).
        piece(buffer) {
            return feed(buffer === null ? null : new Uint8Array(buffer));
        },
        // Scans the file once all its bytes are in.
        scan() {
            core.ccall("pageScanLoaded", null, [], []);
            return true;
        },
        // Starts inflating a zip entry's packed pieces, into the core's load that start began (toCore), or into a
        // blob for a copy, gathered in parts where inParts.
        inflateStart(id, toCore, inParts = false) {
            const inflater = new DecompressionStream("deflate-raw");
            const job = { writer: inflater.writable.getWriter(), toCore, inflated: 0, step: LoadStep.more,
                failed: false, chunks: [], chunkBytes: 0, blobs: [], whole: null };
            if (toCore || inParts)
                job.drained = drain(inflater.readable.getReader(), job);
            else
                job.drained = job.whole = copyBlob(inflater.readable, job);
            inflations.set(id, job);
            return true;
        },
        // The next packed piece, or null where the page could not read it; how the inflation stands after it.
        async inflatePiece(id, buffer) {
            const job = inflations.get(id);
            if (buffer === null) {
                await job.writer.abort().catch(() => {});
                await job.drained;
                if (job.toCore && !job.failed)
                    job.step = feed(null);
                job.failed = true;
                return inflationState(job);
            }
            await job.writer.write(new Uint8Array(buffer)).catch(() => {});
            return inflationState(job);
        },
        // Ends an inflation once its packed pieces are all in: the core hears of a file that ended early, and a
        // copy's blob is handed back, or null where the entry could not be inflated.
        async inflateEnd(id) {
            const job = inflations.get(id);
            inflations.delete(id);
            await job.writer.close().catch(() => {});
            await job.drained;
            if (job.toCore) {
                if (job.step === LoadStep.more)
                    job.step = feed(new Uint8Array(0));
                return inflationState(job);
            }
            if (job.whole)
                return job.failed ? null : await job.whole;
            return job.failed ? null : new Blob([...job.blobs, ...job.chunks], { type: copyType });
        },
        result() {
            return {
                lines: report(core.ccall("pageReportText", "string", [], [])),
                storedName: core.ccall("pageStoredName", "string", [], []),
                applicable: core.ccall("pageStoredNameApplicable", "boolean", [], []),
            };
        },
        // The first of names that is one name with name on a stick, or -1.
        sameNameIndex(name, names) {
            return names.findIndex((other) => call("pageSameName", "boolean", name, other));
        },
        // The note on files that store one name on a stick; kind is the core's SameNameKind.
        sameName(kind, names, name) {
            const joined = names.map(utf8);
            const all = new Uint8Array(joined.reduce((length, bytes) => length + bytes.length, 0));
            joined.reduce((at, bytes) => (all.set(bytes, at), at + bytes.length), 0);
            return report(core.ccall("pageSameNameText", "string", ["number", "array", "number", "array"],
                [kind, all, names.length, utf8(name)]));
        },
        copy(outcome, entryName, name, nameOnStick, size) {
            return report(call("pageCopyText", "string", outcome, entryName, name, nameOnStick, size));
        },
        copyRefused(refusal) {
            return report(call("pageCopyRefusedText", "string", refusal));
        },
        copySummary(folderName, written, refused) {
            return report(call("pageCopySummaryText", "string", folderName, written, refused));
        },
        isZipName(name) {
            return call("pageIsZipName", "boolean", name);
        },
        // The steps of the walk over a zip's directory, each with the core's ZipEndStatus.
        zipEnd(tail, archiveSize) {
            return zipDirectory(withBytes(tail, (address, length) =>
                core.ccall("pageZipEnd", "number", ["number", "number", "number"], [address, length, archiveSize])));
        },
        zip64End(record) {
            return zipDirectory(withBytes(record, (address, length) =>
                core.ccall("pageZip64End", "number", ["number", "number"], [address, length])));
        },
        // The entries the core takes up in a window of the directory, each with the lines that say why its data
        // cannot be read where they cannot, and how the walk stands after it (ZipEntryStatus).
        zipEntries(window, offset, first) {
            if (first)
                core.ccall("pageZipStartEntries", null, [], []);
            return withBytes(window, (address, length) => {
                const entries = [];
                for (;;) {
                    const status = core.ccall("pageZipNextEntry", "number", ["number", "number", "number"],
                        [address, offset, length]);
                    if (status !== ZipEntryStatus.read) {
                        return { status, position: core.ccall("pageZipWalkPosition", "number", [], []),
                            needed: core.ccall("pageZipWalkNeeds", "number", [], []), entries };
                    }
                    if (!core.ccall("pageZipEntryTaken", "boolean", [], []))
                        continue;
                    entries.push({
                        name: core.ccall("pageZipEntryName", "string", [], []),
                        problem: report(core.ccall("pageZipEntryProblemText", "string", [], [])),
                        stored: core.ccall("pageZipEntryStored", "boolean", [], []),
                        compressedSize: core.ccall("pageZipEntryCompressedSize", "number", [], []),
                        uncompressedSize: core.ccall("pageZipEntrySize", "number", [], []),
                        localHeaderOffset: core.ccall("pageZipEntryHeaderOffset", "number", [], []),
                    });
                }
            });
        },
        // Where an entry's data begin, from its local header; null where the header or the data are not there.
        zipDataOffset(header, localHeaderOffset, compressedSize, archiveSize) {
            const status = withBytes(header, (address, length) => core.ccall("pageZipFindData", "number",
                ["number", "number", "number", "number", "number"],
                [address, length, localHeaderOffset, compressedSize, archiveSize]));
            return status === ZipDataStatus.found ? core.ccall("pageZipDataStart", "number", [], []) : null;
        },
        zipProblem(problem, zipName) {
            return report(call("pageZipProblemText", "string", problem, zipName));
        },
        // What is said of a zip in which no entry was taken up, by how its last walk ended.
        zipWithoutEntries(zipName) {
            return report(call("pageZipWithoutEntriesText", "string", zipName));
        },
    };

    // The questions are answered one after another in the order they came, also where an answer takes a while.
    let answered = Promise.resolve();
    self.onmessage = (event) => {
        const { id, method, args } = event.data;
        answered = answered.then(() => ready).then(async (instance) => {
            core = instance;
            let reply;
            try {
                reply = { id, result: await methods[method](...args) };
            } catch (error) {
                reply = { id, error: String(error) };
            }
            postMessage(reply);
        }, (error) => postMessage({ id, error: "not-started: " + error, notStarted: true }));
    };
}

// What every question to a scanner that was ended rejects with.
export class ScannerEnded extends Error {}

// The page's side: one worker at a time, started when a question needs it, until end() lets it go for good.
// onFailure hears of a worker that could not start or stopped.
export function startScanner(onFailure) {
    let worker = null;
    const pending = new Map();
    let nextId = 1;
    let nextInflation = 1;
    let ended = false;
    // The scanners that unpack saved copies for this one, which end with it.
    const savers = new Set();

    function failAll(message) {
        for (const asked of pending.values())
            asked.reject(new Error(message));
        pending.clear();
    }

    function freshWorker() {
        const started = new Worker(URL.createObjectURL(new Blob([ownSource], { type: "text/javascript" })));
        started.onmessage = (event) => {
            const message = event.data;
            const asked = pending.get(message.id);
            if (!asked)
                return;
            pending.delete(message.id);
            if ("error" in message) {
                if (message.notStarted)
                    onFailure("policy");
                asked.reject(new Error(message.error));
            } else {
                asked.resolve(message.result);
            }
        };
        started.onerror = (event) => {
            event.preventDefault();
            onFailure("stopped");
            failAll("worker-stopped");
            if (worker === started)
                worker = null;
        };
        return started;
    }

    function ask(method, args = [], transfer = []) {
        return new Promise((resolve, reject) => {
            if (ended)
                return reject(new ScannerEnded());
            if (!worker)
                worker = freshWorker();
            const id = nextId++;
            pending.set(id, { resolve, reject });
            worker.postMessage({ id, method, args }, transfer);
        });
    }

    // Lets the worker go, with all its memory; the next question starts another.
    function retire() {
        if (worker)
            worker.terminate();
        worker = null;
        failAll("worker-let-go");
    }

    // Ends every reading, unpacking and scan under way at once: what was asked and what is asked from now on
    // rejects with ScannerEnded, and no worker is started again.
    function end() {
        ended = true;
        for (const saver of savers)
            saver.end();
        savers.clear();
        if (worker)
            worker.terminate();
        worker = null;
        for (const asked of pending.values())
            asked.reject(new ScannerEnded());
        pending.clear();
    }

    // Hands the core the item's bytes: those of a chosen file or a stored entry, whose pieces() gives them in order,
    // or the packed pieces of a deflated entry (packedPieces()), which the worker inflates; either throws where they
    // cannot be read. onProgress hears of the bytes in after each piece. The core's last answer, a LoadStep.
    async function loadPieces(item, onProgress) {
        const packed = Boolean(item.packedPieces);
        const id = nextInflation++;
        if (packed)
            await ask("inflateStart", [id, true]);
        const pieces = packed ? item.packedPieces() : item.pieces();
        let step = LoadStep.more;
        let done = 0;
        try {
            for (;;) {
                let buffer = null;
                let ended = false;
                try {
                    const next = await pieces.next();
                    ended = next.done;
                    buffer = next.done ? new ArrayBuffer(0) : next.value;
                } catch (error) {
                    // The browser could not read the file (it changed or vanished since it was chosen): a read error.
                    buffer = null;
                }
                if (packed) {
                    if (ended)
                        return (await ask("inflateEnd", [id])).step;
                    const state = await ask("inflatePiece", [id, buffer], buffer === null ? [] : [buffer]);
                    if (buffer === null || state.failed)
                        return (await ask("inflateEnd", [id])).step;
                    onProgress(Math.min(state.inflated, item.size), item.size);
                    continue;
                }
                if (step !== LoadStep.more) {
                    // Whatever follows the last byte goes to the core too, which takes any of it for a file that is
                    // longer than its size said.
                    if (buffer === null || buffer.byteLength > 0)
                        step = await ask("piece", [buffer], buffer === null ? [] : [buffer]);
                    return step;
                }
                done += buffer === null ? 0 : buffer.byteLength;
                step = await ask("piece", [buffer], buffer === null ? [] : [buffer]);
                if (step === LoadStep.more)
                    onProgress(done, item.size);
                else if (step === LoadStep.failed)
                    return step;
            }
        } finally {
            await pieces.return().catch(() => {});
        }
    }

    // What the core says of one item (a chosen file, or a file inside a zip); onProgress(done, total, scanning)
    // hears of each piece, and of the scan once every byte is in.
    async function describe(item, onProgress) {
        const shownName = await ask("shownName", [item.name]);
        if (item.lines)
            return { capsule: false, shownName, lines: item.lines };
        if (!(await ask("isCapsuleName", [item.name])))
            return { capsule: false, shownName, lines: await ask("notCapsule") };
        if (await ask("start", [item.name, item.size])) {
            if ((await loadPieces(item, onProgress)) === LoadStep.loaded) {
                onProgress(item.size, item.size, true);
                await ask("scan");
            }
        }
        const result = await ask("result");
        if (item.size >= retireAfterBytes)
            retire();
        return { capsule: true, shownName, ...result };
    }

    // The blob of a deflated zip entry for a saved copy, inflated in a worker of its own from the packed pieces,
    // so that neither the scans nor this page's thread hold it; onProgress hears of the bytes inflated.
    async function inflatedBlob(item, onProgress) {
        if (ended)
            throw new ScannerEnded();
        const saver = startScanner(() => {});
        savers.add(saver);
        try {
            const id = 1;
            await saver.ask("inflateStart", [id, false, copyInParts]);
            const pieces = item.packedPieces();
            try {
                for (;;) {
                    const next = await pieces.next();
                    if (next.done)
                        break;
                    const state = await saver.ask("inflatePiece", [id, next.value], [next.value]);
                    if (state.failed)
                        break;
                    onProgress(Math.min(state.inflated, item.size), item.size);
                }
            } finally {
                await pieces.return().catch(() => {});
            }
            const blob = await saver.ask("inflateEnd", [id]);
            if (blob === null || blob.size !== item.size)
                throw new Error("not-unpacked-whole");
            return blob;
        } finally {
            savers.delete(saver);
            saver.end();
        }
    }

    return { ask, describe, retire, end, inflatedBlob };
}

// Whether a copy's blob is gathered from blobs of parts rather than made whole through a response (see copyBlob),
// by what each engine does with them, measured for a 1 GiB copy: Firefox (the engine with buildID) keeps blobs of
// parts in memory, once in the page's program and once more in its parent while saving (2.4 GiB at the peak), and
// a response's blob in a file (0.55 GiB). Chromium (the one with userAgentData) holds blobs of parts in its
// browser program and gives them back within a minute of the save (1.5 GiB at the peak), and a response's blob,
// which it writes to a file at once, made its saves 1.5 to 3 times slower (9 to 20 s rather than 6 s). WebKit
// gathers a response's blob whole in the worker's memory before it hands it on (3.4 GiB at the peak and the page's
// thread held for 1.5 s, against 1.5 GiB and 0.28 s in parts).
const copyInParts = typeof navigator === "undefined" || !("buildID" in navigator);

// The pieces of a blob (a chosen file), read in the page one after another, each an ArrayBuffer of its own.
export async function* blobPieces(blob) {
    for (let offset = 0; offset < blob.size; offset += pieceSize)
        yield await blob.slice(offset, Math.min(blob.size, offset + pieceSize)).arrayBuffer();
}
