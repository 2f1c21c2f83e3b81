// The page's words in the reader's language: its elements, names shown as text that nothing can reorder, the
// sentences of the lines file and of its languages' files (its own notes among them) with their fields filled in,
// and the choice of the language, which says every sentence shown again in the new one.

import { languageNames, version } from "line-sentences";
import { sentenceParts } from "./sentence.js";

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

// The language the page speaks, the words of each language read so far from the page's data blocks, and the values
// each element that says a sentence was filled with; only this module's functions change them.
let language = "en";
const wordsRead = {};
const sentenceValues = new WeakMap();

// The page's words in the language of tag, by kind and note.
function wordsOf(tag) {
    if (!(tag in wordsRead))
        wordsRead[tag] = JSON.parse(document.getElementById("words-" + tag).textContent);
    return wordsRead[tag];
}

const valueNames = ["name", "folder", "joined", "spaced"];

function number(value, style = "decimal") {
    return new Intl.NumberFormat(language, { style, maximumFractionDigits: style === "percent" ? 0 : 3 })
        .format(value);
}

// The nodes of a sentence with its values filled in: names isolated, numbers in the language's format (a percent
// given as a fraction), a count in its plural form.
function filled(sentence, values) {
    return sentenceParts(sentence).map((part) => {
        if (part.text !== undefined)
            return part.text;
        if (part.code !== undefined)
            return element("code", "", part.code);
        if (part.button !== undefined)
            return element("b", "", part.button);
        const name = part.value !== undefined ? part.value : part.count;
        if (!(name in values))
            throw new Error(`unfilled {${name}}`);
        const value = values[name];
        if (part.count !== undefined) {
            const category = new Intl.PluralRules(language).select(value);
            return (part.forms[category] || part.forms.other).replace(/#/g, number(value));
        }
        if (typeof value === "number")
            return number(value, name === "percent" ? "percent" : "decimal");
        return valueNames.includes(name) ? isolated(String(value)) : String(value);
    });
}

function sentenceOf(node) {
    const table = wordsOf(language);
    return node.dataset.sayKind !== undefined ? table.kinds[node.dataset.sayKind] : table.notes[node.dataset.say];
}

function say(node) {
    node.replaceChildren(...filled(sentenceOf(node), sentenceValues.get(node) || { version }));
}

// One of the page's own notes, filled in, as the children of an element: one that says it again in a new language.
export function note(name, values = {}) {
    const node = element("span", "");
    node.dataset.say = name;
    sentenceValues.set(node, values);
    say(node);
    return [node];
}

// The page sentence of a kind of line, filled in, as the children of an element.
export function lineSentence(kind, values = {}) {
    const node = element("span", "");
    node.dataset.sayKind = kind;
    sentenceValues.set(node, values);
    say(node);
    return [node];
}

// A language's tag as its language and script, where the browser gave one that is well formed; none for anything
// else (a C locale's "C"). Read from the tag itself, since Intl would throw on a malformed one: Chinese is written
// in Traditional characters where the tag says so or names Taiwan, Hong Kong or Macao, else in Simplified ones.
function localeOf(tag) {
    if (typeof tag !== "string" || !/^[A-Za-z]{2,3}(-[A-Za-z0-9]{1,8})*$/.test(tag))
        return null;
    const subtags = tag.toLowerCase().split("-");
    const language = subtags[0];
    const script = subtags.find((subtag) => subtag.length === 4) ||
        (language === "zh" ? (subtags.some((subtag) => ["tw", "hk", "mo"].includes(subtag)) ? "hant" : "hans") : "");
    return { language, script };
}

// The first of the reader's languages that the page has: the same tag, else the same language (in the same script
// where the page has it in more than one, as Chinese), else English.
export function languageFor(wanted) {
    const have = Object.keys(languageNames).map((tag) => ({ tag, locale: localeOf(tag) }));
    for (const tag of wanted) {
        const locale = localeOf(tag);
        if (locale === null)
            continue;
        const exact = have.find((one) => one.tag.toLowerCase() === tag.toLowerCase());
        const same = have.filter((one) => one.locale.language === locale.language);
        const chosen = exact || same.find((one) => one.locale.script === locale.script) || same[0];
        if (chosen)
            return chosen.tag;
    }
    return "en";
}

// Says every sentence shown, the page's own and the cards', in the language of the tag, from what each element
// holds, unless it is the language spoken already (at the start, English, in which the build wrote the page); the
// page's language follows.
export function speak(tag) {
    const unchanged = tag === language;
    language = tag;
    document.documentElement.lang = tag;
    if (unchanged)
        return;
    for (const node of document.querySelectorAll("[data-say], [data-say-kind]"))
        say(node);
    for (const node of document.querySelectorAll("[data-say-label]"))
        node.setAttribute("aria-label", wordsOf(language).notes[node.dataset.sayLabel]);
    document.title = document.querySelector("title").textContent;
}

// The choice of the page's languages, each named in itself.
export function fillLanguageChoice(select) {
    select.replaceChildren(...Object.keys(languageNames).map((tag) => {
        const option = element("option", "", languageNames[tag]);
        option.value = tag;
        option.lang = tag;
        return option;
    }));
    select.value = language;
}
