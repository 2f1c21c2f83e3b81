// What every page test stands on: a fresh folder, one of three browser engines started in it (Debian's Chromium and
// Firefox ESR driven by puppeteer-core, WebKitGTK's MiniBrowser driven through WebKitWebDriver under an Xvfb display
// of the case's own), a static server of the test's own on 127.0.0.1, and the watch over what the page requests and
// which breaches of its policy it reports, as far as each engine lets a test see them.
"use strict";

const assert = require("assert");
const childProcess = require("child_process");
const fs = require("fs");
const http = require("http");
const net = require("net");
const os = require("os");
const path = require("path");

// Every wait of a test is bounded by this unless it says otherwise, so that a case fails rather than hangs.
const waitLimit = 60000;

const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// Polls test() until it holds, for at most waitLimit; what says what was waited for when it never does.
async function until(test, what, limit = waitLimit) {
    const deadline = Date.now() + limit;
    while (!(await test())) {
        if (Date.now() > deadline)
            throw new Error(`waiting for ${what}: ${limit / 1000} s passed`);
        await sleep(50);
    }
}

// The first of names that is an executable file on PATH, or null.
function onPath(...names) {
    for (const folder of (process.env.PATH || "").split(path.delimiter)) {
        for (const name of names) {
            const candidate = path.join(folder, name);
            try {
                fs.accessSync(candidate, fs.constants.X_OK);
                return candidate;
            } catch {
                // not here
            }
        }
    }
    return null;
}

function executable(file) {
    try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
    } catch {
        return null;
    }
}

const miniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

// Each engine's programs, from a setting or where Debian puts them; missing names what to install.
const engines = {
    chromium: {
        programs: () => ({ browser: process.env.CHROMIUM || onPath("chromium", "chromium-browser") }),
        missing: "Debian's chromium",
    },
    firefox: {
        programs: () => ({ browser: process.env.FIREFOX || onPath("firefox-esr") }),
        missing: "Debian's firefox-esr",
    },
    webkit: {
        programs: () => {
            const driver = process.env.WEBKIT_WEBDRIVER || onPath("WebKitWebDriver");
            const browser = process.env.WEBKIT_MINIBROWSER || executable(miniBrowser);
            const display = onPath("Xvfb");
            return driver && browser && display ? { driver, browser, display } : { browser: null };
        },
        missing: "Debian's webkit2gtk-driver and xvfb",
    },
};

// Why the engine cannot run here (what to install), or null when it can.
function engineMissing(engine) {
    if (engines[engine].programs().browser)
        return null;
    return `${engines[engine].missing} is not installed (scripts/install-deps)`;
}

// A folder of this run's own for one case, so that two runs at once never meet.
function freshFolder(caseName) {
    return fs.mkdtempSync(path.join(os.tmpdir(), `corvantelis-page-${caseName}-`));
}

// The prefs of a Firefox that saves every download into folder without asking, and makes no connection of its own.
function firefoxPrefs(folder, dark, language) {
    return {
        ...(language ? { "intl.accept_languages": language } : {}),
        "browser.download.dir": folder,
        "browser.download.folderList": 2,
        "browser.download.useDownloadDir": true,
        "browser.download.always_ask_before_handling_new_types": false,
        "browser.download.manager.showWhenStarting": false,
        "browser.download.start_downloads_in_tmp_dir": false,
        "layout.css.prefers-color-scheme.content-override": dark ? 0 : 1,
    };
}

// Starts Chromium or Firefox through puppeteer-core with a fresh profile in folder; saves go into downloads. A
// Firefox profile starts as a copy of the one the suite's first Firefox made (CORVANTELIS_FIREFOX_PROFILE), where
// there is one, since a Firefox that makes its profile anew takes twice as long to start. A language, where given,
// is the list of languages the browser reports to pages.
async function startPuppeteer(engine, folder, downloads, { dark = false, language = null } = {}) {
    const puppeteer = require("puppeteer-core");
    const userDataDir = path.join(folder, `profile-${engine}${dark ? "-dark" : ""}`);
    const template = process.env.CORVANTELIS_FIREFOX_PROFILE;
    if (engine === "firefox" && template && fs.existsSync(template))
        fs.cpSync(template, userDataDir, { recursive: true, filter: (source) => path.basename(source) !== "lock" });
    const common = {
        executablePath: engines[engine].programs().browser,
        headless: true,
        userDataDir,
        // A loaded machine with two cores may take a while to start a browser beside the other test phases.
        timeout: 2 * waitLimit,
        protocolTimeout: waitLimit,
        handleSIGINT: false,
        handleSIGTERM: false,
        handleSIGHUP: false,
    };
    if (engine === "firefox")
        return puppeteer.launch({ ...common, browser: "firefox", extraPrefsFirefox: firefoxPrefs(downloads, dark,
            language) });
    // The machine's network is closed: without these, Chromium's own background connections would fail at every
    // start. The sandbox is only left out for root, where Chromium refuses to start with it.
    const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync"];
    if (process.getuid && process.getuid() === 0)
        args.push("--no-sandbox");
    if (language)
        args.push(`--accept-lang=${language}`, `--lang=${language.split(",")[0]}`);
    return puppeteer.launch({ ...common, args });
}

// A TCP port that was free a moment ago on 127.0.0.1.
function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.once("error", reject);
        server.listen(0, "127.0.0.1", () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

// Starts a program of the case's own whose output goes to a log in folder, in a process group of its own, so that
// it is ended with the case together with every program it started (the driver starts the browser, and the browser
// its own processes).
function startProgram(context, file, args, options = {}) {
    const log = fs.openSync(path.join(context.folder, `${path.basename(file)}.log`), "a");
    const child = childProcess.spawn(file, args, { stdio: ["ignore", log, log, ...(options.extraStdio || [])],
        env: options.env || process.env, detached: true });
    fs.closeSync(log);
    context.programs.push(child);
    return child;
}

// Ends a program that startProgram started, and all of its group, and waits until it is gone.
async function endProgram(child) {
    const ended = new Promise((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null)
            resolve();
        child.once("exit", resolve);
    });
    try {
        process.kill(-child.pid, "SIGKILL");
    } catch {
        // the group is gone already
    }
    await Promise.race([ended, sleep(5000)]);
}

// An Xvfb display of the case's own: its number, which Xvfb picks itself among the free ones.
async function startDisplay(context, display) {
    const args = ["-displayfd", "3", "-screen", "0", "1280x2400x24", "-nolisten", "tcp"];
    const child = startProgram(context, display, args, { extraStdio: ["pipe"] });
    let text = "";
    child.stdio[3].on("data", (data) => {
        text += data;
    });
    await until(() => /\d+\n/.test(text) || child.exitCode !== null, "Xvfb to name its display");
    if (!/\d+\n/.test(text))
        throw new Error(`Xvfb ended with ${child.exitCode}; see its log in the case's folder`);
    return `:${text.trim()}`;
}

// Starts WebKitGTK's MiniBrowser through WebKitWebDriver on a display of its own, with home as its home folder,
// where it saves each download; the session is selenium-webdriver's, on the driver's address only, so that no
// driver or browser is ever looked for or fetched. A locale, where given, is the one the browser runs in, which
// gives it the one language it reports to pages: "C", or a locale that localedef makes for the case in its own
// folder (LOCPATH), so that nothing of the machine's changes.
async function startWebKit(context, home, { dark = false, locale = null } = {}) {
    const { driver, browser, display } = engines.webkit.programs();
    const shown = await startDisplay(context, display);
    fs.mkdirSync(home, { recursive: true });
    const env = { ...process.env, DISPLAY: shown, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"),
        XDG_CACHE_HOME: path.join(home, ".cache"), XDG_DATA_HOME: path.join(home, ".local", "share"),
        XDG_RUNTIME_DIR: path.join(home, ".runtime"), GTK_THEME: dark ? "Adwaita:dark" : "Adwaita" };
    fs.mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
    if (locale) {
        for (const name of Object.keys(env).filter((one) => one === "LANGUAGE" || one.startsWith("LC_")))
            delete env[name];
        Object.assign(env, { LANG: locale, LC_ALL: locale });
        if (!locale.startsWith("C")) {
            env.LOCPATH = path.join(home, ".locales");
            fs.mkdirSync(env.LOCPATH, { recursive: true });
            const [name, charset] = locale.split(".");
            childProcess.execFileSync("localedef", ["-i", name, "-f", charset, path.join(env.LOCPATH, locale)],
                { stdio: "ignore", timeout: waitLimit });
        }
    }
    const { WebDriver, Capabilities } = require("selenium-webdriver");
    const seleniumHttp = require("selenium-webdriver/http");
    for (let attempt = 1; ; ++attempt) {
        const port = await freePort();
        const child = startProgram(context, driver, [`--port=${port}`], { env });
        const address = `http://127.0.0.1:${port}`;
        const answers = async () => {
            try {
                return (await fetch(`${address}/status`)).ok;
            } catch {
                return child.exitCode !== null;
            }
        };
        await until(answers, "WebKitWebDriver to answer");
        if (child.exitCode !== null) {
            // Another program took the port between the look and the start.
            if (attempt < 3)
                continue;
            throw new Error("WebKitWebDriver did not start; see its log in the case's folder");
        }
        const capabilities = new Capabilities({
            browserName: "MiniBrowser",
            "webkitgtk:browserOptions": { binary: browser, args: ["--automation"] },
        });
        const session = WebDriver.createSession(new seleniumHttp.Executor(new seleniumHttp.HttpClient(address)),
            capabilities);
        await session.getSession();
        await session.manage().setTimeouts({ script: waitLimit, pageLoad: waitLimit });
        return session;
    }
}

// A browser asks a served page's host for its icon by itself, and Firefox reports the page's policy refusing it as a
// fault of the page; the page has no part in that request.
function isBrowsersOwnIcon(text) {
    return /\/favicon\.ico\b/.test(text);
}

// One tab of an engine, the same few operations in each: open a URL, evaluate a function in the page, set the
// files of a file input, click, take a screenshot. Anything the page throws, and any dialog it opens, is a problem.
class PuppeteerTab {
    constructor(engine, page) {
        this.engine = engine;
        this.page = page;
        this.problems = [];
        page.setDefaultTimeout(waitLimit);
        page.on("pageerror", (error) => {
            if (!isBrowsersOwnIcon(error.message))
                this.problems.push(`the page threw: ${error.message}`);
        });
        page.on("dialog", async (dialog) => {
            this.problems.push(`the page opened a dialog: ${dialog.message()}`);
            await dialog.dismiss();
        });
    }

    async goto(url) {
        await this.page.goto(url, { waitUntil: "load" });
    }

    evaluate(test, ...args) {
        return this.page.evaluate(test, ...args);
    }

    async waitFor(what, test, ...args) {
        try {
            await this.page.waitForFunction(test, { timeout: waitLimit, polling: 50 }, ...args);
        } catch (error) {
            throw new Error(`waiting for ${what}: ${error.message}`);
        }
    }

    async setFiles(selector, paths) {
        const input = await this.page.$(selector);
        assert.ok(input, `no ${selector}`);
        await input.uploadFile(...paths);
    }

    click(selector) {
        return this.page.click(selector);
    }

    async clickIn(selector, index, inner) {
        const outer = (await this.page.$$(selector))[index];
        assert.ok(outer, `no ${selector} at ${index}`);
        const target = await outer.$(inner);
        assert.ok(target, `${selector} at ${index} holds no ${inner}`);
        await target.click();
    }

    async screenshot(file) {
        await this.page.screenshot({ path: file, fullPage: true });
    }
}

class WebKitTab {
    constructor(driver) {
        this.engine = "webkit";
        this.driver = driver;
        this.problems = [];
    }

    async goto(url) {
        await this.driver.get(url);
        // WebDriver hears of nothing the page throws; the page itself keeps count from the load on.
        await this.driver.executeScript(() => {
            window.problemsSeen = [];
            window.addEventListener("error", (event) => window.problemsSeen.push(`the page threw: ${event.message}`));
            window.addEventListener("unhandledrejection", (event) =>
                window.problemsSeen.push(`the page threw: ${event.reason}`));
        });
    }

    // Runs test(...args) in the page and hands back what it gives, awaited, as JSON.
    async evaluate(test, ...args) {
        const script = `const done = arguments[arguments.length - 1];
            Promise.resolve().then(() => (${test.toString()}).apply(null, ${JSON.stringify(args)}))
                .then((value) => done({ value: value === undefined ? null : value }),
                      (error) => done({ error: String(error && error.stack || error) }));`;
        const answer = await this.driver.executeAsyncScript(script);
        if (answer && "error" in answer)
            throw new Error(`in the page: ${answer.error}`);
        return answer.value;
    }

    async waitFor(what, test, ...args) {
        await until(() => this.evaluate(test, ...args), what);
    }

    async setFiles(selector, paths) {
        const { By } = require("selenium-webdriver");
        await this.driver.findElement(By.css(selector)).sendKeys(paths.join("\n"));
    }

    async click(selector) {
        const { By } = require("selenium-webdriver");
        await this.driver.findElement(By.css(selector)).click();
    }

    async clickIn(selector, index, inner) {
        const { By } = require("selenium-webdriver");
        const outer = (await this.driver.findElements(By.css(selector)))[index];
        assert.ok(outer, `no ${selector} at ${index}`);
        await (await outer.findElement(By.css(inner))).click();
    }

    async screenshot(file) {
        // The window is made as tall as the page, since WebDriver shows only what the window shows.
        const height = await this.evaluate(() => document.documentElement.scrollHeight);
        const rect = await this.driver.manage().window().getRect();
        await this.driver.manage().window().setRect({ width: rect.width, height: Math.min(2300, height + 120) });
        // The window paints its new size and the page's last changes at the next frames, not at once.
        await this.evaluate(() => new Promise((resolve) =>
            requestAnimationFrame(() => requestAnimationFrame(resolve))));
        await sleep(500);
        fs.writeFileSync(file, Buffer.from(await this.driver.takeScreenshot(), "base64"));
    }

    async problemsSeen() {
        return [...this.problems, ...(await this.evaluate(() => window.problemsSeen || []))];
    }
}

function isViolation(text) {
    return /Content[- ]Security[- ]Policy/i.test(text);
}

// Every request that the page and each of its workers make, and every breach of the policy they report: in
// Chromium over the DevTools protocol, from the first instruction of the page and of each worker on; in Firefox the
// page's requests over WebDriver BiDi and the page's breaches as its own securitypolicyviolation events; in WebKit
// only what a served page asks of the test's server and the page's breaches after the load.
class Watch {
    constructor() {
        this.requests = [];
        this.violations = [];
        this.workers = 0;
    }

    // Watches one Chromium target through its session; the first command goes out before the target is let run.
    attach(session, where) {
        const enabled = [session.send("Network.enable"), session.send("Log.enable"), session.send("Audits.enable")];
        session.on("Network.requestWillBeSent", (event) => this.requests.push({ where, url: event.request.url }));
        session.on("Log.entryAdded", (event) => {
            if (isViolation(event.entry.text))
                this.violations.push(`${where}: ${event.entry.text}`);
        });
        session.on("Audits.issueAdded", (event) => {
            if (event.issue.code !== "ContentSecurityPolicyIssue")
                return;
            const details = event.issue.details.contentSecurityPolicyIssueDetails;
            this.violations.push(`${where}: ${JSON.stringify(details)}`);
        });
        return Promise.all(enabled);
    }

    // Requests other than the document's own; data: and blob: URLs fetch nothing from anywhere.
    strayRequests(documentUrl) {
        const fetchesNothing = (url) => /^(data|blob):/.test(url);
        return this.requests.filter((request) => request.url !== documentUrl && !fetchesNothing(request.url) &&
            !(this.ignoreIcon && isBrowsersOwnIcon(request.url)));
    }

    // Nothing but the document itself was requested, once, and nothing breached the policy.
    assertClean(documentUrl, { requestsSeen = true } = {}) {
        assert.deepStrictEqual(this.strayRequests(documentUrl), [], "the page made requests besides its document");
        if (requestsSeen) {
            assert.strictEqual(this.requests.filter((request) => request.url === documentUrl).length, 1,
                `the document ${documentUrl} was not requested exactly once: ${JSON.stringify(this.requests)}`);
        }
        assert.deepStrictEqual(this.violations, [], "the page reported breaches of its Content-Security-Policy");
    }
}

// The page's own record of its breaches, set up before its first instruction where the engine allows it.
function recordViolations() {
    window.violationsSeen = [];
    document.addEventListener("securitypolicyviolation", (event) => {
        if (!/\/favicon\.ico\b/.test(event.blockedURI))
            window.violationsSeen.push(`page: ${event.violatedDirective} ${event.blockedURI}`);
    });
}

// A static server on an ephemeral port of 127.0.0.1 with the given files (path to bytes), sent with the given
// headers besides the usual ones; it records every request, and answers any other path with 404.
async function serve(files, headers = {}) {
    const requests = [];
    const server = http.createServer((request, response) => {
        requests.push(request.url);
        const body = files[request.url];
        if (body === undefined) {
            response.writeHead(404, { "Content-Type": "text/plain" });
            response.end("not here");
            return;
        }
        response.writeHead(200,
            { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store", ...headers });
        response.end(body);
    });
    await new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(0, "127.0.0.1", resolve);
    });
    return {
        requests,
        url: (file) => `http://127.0.0.1:${server.address().port}${file}`,
        close: () => new Promise((resolve) => {
            server.closeAllConnections();
            server.close(resolve);
        }),
    };
}

// Downloads of a Chromium browser go into folder; next() waits for the next one to complete and tells its name.
async function catchChromiumDownloads(browser, folder) {
    const session = await browser.target().createCDPSession();
    const names = new Map();
    const waiting = [];
    const finished = [];
    session.on("Browser.downloadWillBegin", (event) => names.set(event.guid, event.suggestedFilename));
    session.on("Browser.downloadProgress", (event) => {
        if (event.state !== "completed" && event.state !== "canceled")
            return;
        finished.push({ name: names.get(event.guid), state: event.state });
        if (waiting.length > 0)
            waiting.shift()(finished.shift());
    });
    await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder, eventsEnabled: true });
    return {
        next: () => new Promise((resolve, reject) => {
            if (finished.length > 0)
                return resolve(finished.shift());
            const timer = setTimeout(() => reject(new Error("no download completed in time")), waitLimit);
            waiting.push((download) => {
                clearTimeout(timer);
                resolve(download);
            });
        }),
    };
}

// Where Firefox and WebKit save into a folder of their own: the next file of size bytes that appears there whole,
// with no partial file beside it.
function catchFolderDownloads(folder) {
    const seen = new Set();
    return {
        next: async (size) => {
            let found = null;
            await until(() => {
                const names = fs.readdirSync(folder).filter((name) => !seen.has(name) && !name.startsWith("."));
                const partial = names.some((name) => /\.part$|\.download$/.test(name));
                // The browser renames its partial file as the save ends, so a name just listed may be gone.
                const whole = names.filter((name) => {
                    const info = fs.statSync(path.join(folder, name), { throwIfNoEntry: false });
                    return info !== undefined && info.isFile() && info.size === size;
                });
                if (partial || whole.length === 0)
                    return false;
                found = whole[0];
                return true;
            }, `a saved file of ${size} bytes in ${folder}`);
            seen.add(found);
            return { name: found, state: "completed" };
        },
    };
}

// Makes the Firefox profile that the Firefox cases start from: a Firefox started once in a folder of its own and
// closed again, then put in place whole.
async function makeFirefoxProfile(target) {
    const partial = `${target}.partial-${process.pid}`;
    fs.rmSync(partial, { recursive: true, force: true });
    const downloads = path.join(partial, "unused-downloads");
    fs.mkdirSync(downloads, { recursive: true });
    const browser = await startPuppeteer("firefox", partial, downloads);
    await (await browser.newPage()).goto("about:blank");
    await browser.close();
    fs.rmSync(target, { recursive: true, force: true });
    fs.renameSync(path.join(partial, "profile-firefox"), target);
    fs.rmSync(partial, { recursive: true, force: true });
}

module.exports = {
    waitLimit, sleep, until, engineMissing, freshFolder, startPuppeteer, startWebKit, endProgram, PuppeteerTab,
    WebKitTab, Watch,
    recordViolations, serve, catchChromiumDownloads, catchFolderDownloads, makeFirefoxProfile,
};
