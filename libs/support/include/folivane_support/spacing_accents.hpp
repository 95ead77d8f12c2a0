// Spacing accents drawn as glyphs of their own over a letter. TeX sets an
// accented letter its font lacks as the accent, a kern back and the letter
// (or the letter first and the accent over it); math accents are set the
// same way in a font of their own. Both text readers put the accent's
// combining mark after its letter ("Jörg", not "J¨ org"), and they decide
// it by the same two answers below.
#pragma once

#include <cmath>

namespace folivane_support::spacing_accents {

// The combining mark a spacing accent stands for (U+00A8 DIAERESIS gives
// U+0308, the ASCII grave, circumflex and tilde theirs); 0 for any other
// character.
constexpr char32_t combining_mark_of(char32_t c) {
    switch (c) {
        case U'`':
            return U'\u0300';
        case U'\u00B4':
            return U'\u0301';
        case U'^':
        case U'\u02C6':
            return U'\u0302';
        case U'~':
        case U'\u02DC':
            return U'\u0303';
        case U'\u00AF':
        case U'\u02C9':
            return U'\u0304';
        case U'\u02D8':
            return U'\u0306';
        case U'\u02D9':
            return U'\u0307';
        case U'\u00A8':
            return U'\u0308';
        case U'\u02DA':
            return U'\u030A';
        case U'\u02DD':
            return U'\u030B';
        case U'\u02C7':
            return U'\u030C';
        case U'\u00B8':
            return U'\u0327';
        case U'\u02DB':
            return U'\u0328';
        default:
            return 0;
    }
}

// Whether an accent sits on a letter, both drawn upright on level
// baselines: the baselines are close (an accent over a capital is raised by
// about a quarter em) and the letter's middle lies within the accent's
// advance. Each glyph is given by where it starts and ends along x, its
// baseline's height and its size.
inline bool accent_covers(double ax0, double ax1, double ay, double asize, double lx0, double lx1, double ly,
                          double lsize) {
    // The larger size, a number winning over NaN.
    const double size = asize > lsize || (std::isnan(lsize) && !std::isnan(asize)) ? asize : lsize;
    if (!(std::fabs(ay - ly) <= 0.35 * size)) return false;
    const double centre = (lx0 + lx1) / 2.0;
    return ax0 < ax1 && centre >= ax0 && centre <= ax1;
}

}  // namespace folivane_support::spacing_accents
