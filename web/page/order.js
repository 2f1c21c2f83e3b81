// The order of the cards, by name and by path; the page's tests sort their expected cards by it too.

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
export function byName(a, b) {
    return compareCodePoints(a.toLowerCase(), b.toLowerCase()) || compareCodePoints(a, b);
}

// The order of cards headed by paths: part by part, each by name, a shorter path before the longer it begins.
export function byPath(a, b) {
    for (let i = 0; i < Math.min(a.length, b.length); ++i) {
        const order = byName(a[i], b[i]);
        if (order !== 0)
            return order;
    }
    return a.length - b.length;
}
