#!/usr/bin/env python3
"""Writes (or checks) modules/wave/SpectralRows.cpp: the 71 additive spectra
Spectr05..Spectr75 of the wave ROM, 32 harmonic amplitudes in percent each.

    scripts/spectral_rows.py           rewrite the data file
    scripts/spectral_rows.py --check   fail unless the file is current and
                                       every row keeps the rules below

Rules of every row:
  - cells are whole percentages 0..100, except Spectr08 harmonic 25 (2800)
    and Spectr20 harmonic 32 (0.3);
  - 3 to 32 non-zero cells;
  - harmonic 1 is 100, except Spectr09 and Spectr10 (0: no fundamental) and
    Spectr15 and Spectr16 (90).

The families run from sparse glassy partials, through moving formants,
bright ramps, sung vowels, bells and metal, drawbar organ registrations,
hollow and dark tones and ring-modulated pairs to full, buzzy spectra, so
that neighbouring waves sound related.
"""

import math
import os
import sys

HARMONICS = 32
FIRST = 5
LAST = 75
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TARGET = os.path.join(ROOT, "modules", "wave", "SpectralRows.cpp")

# Cells outside whole 0..100 that the wave set relies on: (row, harmonic) -> value.
SPECIAL_CELLS = {(8, 25): 2800.0, (20, 32): 0.3}
FUNDAMENTAL = {9: 0.0, 10: 0.0, 15: 90.0, 16: 90.0}

ROWS = {}


def row(number, sound, cells):
    assert number not in ROWS, number
    ROWS[number] = (sound, dict(cells))


def clean(cells):
    """Rounds to whole percent, drops cells below 1 %, caps at 100."""
    out = {}
    for h, v in cells.items():
        p = int(math.floor(v + 0.5))
        if p >= 1:
            out[h] = min(p, 100)
    return out


def power_series(harmonics, slope):
    return clean({h: 100.0 / h ** slope for h in harmonics})


def linear_ramp(harmonics, drop):
    return clean({h: 100.0 - drop * (h - 1) for h in harmonics})


# ---- sung vowels: a 1/h source through three resonances ----
def vowel(f0, formants, gains=(1.0, 0.7, 0.45), tilt=1.0):
    def level(h):
        f = h * f0
        total = 0.0
        for (centre, width), gain in zip(formants, gains):
            total += gain / math.sqrt(1.0 + ((f - centre) / (width / 2.0)) ** 2)
        return total / h ** tilt

    upper = {h: level(h) for h in range(2, HARMONICS + 1)}
    peak = max(upper.values())
    cells = {h: 100.0 * v / peak for h, v in upper.items()}
    cells[1] = 100.0
    return clean(cells)


# Formant centre and bandwidth in Hz (averages of adult voices).
MALE = 130.8  # C3
FEMALE = 220.0  # A3
VOWELS = {
    "u": [(300, 90), (870, 110), (2240, 160)],
    "o": [(570, 90), (840, 110), (2410, 160)],
    "a": [(730, 100), (1090, 120), (2440, 170)],
    "ae": [(660, 100), (1720, 120), (2410, 170)],
    "e": [(530, 90), (1840, 120), (2480, 170)],
    "i": [(270, 80), (2290, 120), (3010, 180)],
}
FEMALE_VOWELS = {
    "i": [(310, 90), (2790, 140), (3310, 200)],
    "e": [(610, 100), (2330, 140), (2990, 200)],
    "ae": [(860, 110), (2050, 140), (2850, 200)],
    "a": [(850, 110), (1220, 130), (2810, 200)],
    "o": [(590, 100), (920, 120), (2710, 200)],
    "u": [(370, 100), (950, 120), (2670, 200)],
}


# ---- drawbar organ: footages 16', 5 1/3', 8', 4', 2 2/3', 2', 1 3/5', 1 1/3', 1' ----
DRAWBAR_HARMONICS = (1, 3, 2, 4, 6, 8, 10, 12, 16)


def drawbars(setting):
    assert len(setting) == 9 and setting[0] == "8"
    cells = {}
    for h, digit in zip(DRAWBAR_HARMONICS, setting):
        level = int(digit)
        if level > 0:
            cells[h] = 100.0 * 10.0 ** (-3.0 * (8 - level) / 20.0)  # 3 dB per step
    return clean(cells)


def resonant_saw(centre, width=2.5, lift=70.0):
    cells = {h: 100.0 / h + lift * math.exp(-(((h - centre) / width) ** 2)) for h in range(1, HARMONICS + 1)}
    cells[1] = 100.0
    return clean(cells)


# ---------------------------------------------------------------- the rows

# Sparse glass and whistles.
row(5, "glass: sparse partials, strong 3rd, 6th and 13th", {1: 100, 3: 74, 6: 100, 8: 27, 9: 11, 13: 53, 18: 1})
row(6, "glass bell: the sparse glass with its weight moved to the 5th and 14th",
    {1: 100, 3: 60, 5: 82, 8: 40, 11: 30, 14: 45, 19: 9})
row(7, "cold glass: wider-spaced partials reaching the 23rd",
    {1: 100, 4: 66, 7: 88, 10: 34, 13: 42, 17: 20, 23: 6})
row(8, "whistle: a piercing 25th partial over a soft low tone (zones without it keep the soft tone)",
    {1: 100, 2: 50, 3: 25, 4: 12, 25: 2800})
row(9, "hollow reed without fundamental: sounds an octave up over a phantom bass",
    {2: 100, 3: 70, 4: 50, 5: 32, 6: 18, 7: 8})
row(10, "hollow twelfth without fundamental: strong 3rd and 5th partials",
    {2: 55, 3: 100, 4: 35, 5: 75, 7: 45, 9: 25})

# A resonant formant moving down, then horns.
row(11, "nasal: an upper formant rising from the 9th to the 16th partial",
    {1: 100, 9: 9, 10: 29, 11: 48, 12: 62, 13: 73, 14: 81, 15: 89, 16: 100})
row(12, "nasal: a resonant formant centred on the 12th partial",
    {1: 100, 9: 25, 10: 48, 11: 76, 12: 100, 13: 76, 14: 48, 15: 25})
row(13, "honky: a resonant formant centred on the 8th partial",
    {1: 100, 2: 20, 5: 25, 6: 48, 7: 76, 8: 100, 9: 76, 10: 48, 11: 25})
row(14, "muted trumpet: a low formant centred on the 5th partial",
    {1: 100, 2: 30, 3: 50, 4: 80, 5: 100, 6: 80, 7: 50, 8: 25})
row(15, "warm horn: the octave partial above a softer fundamental",
    {1: 90, 2: 100, 3: 82, 4: 62, 5: 44, 6: 28, 7: 16, 8: 8})
row(16, "brass: a broad rounded stack of twelve partials",
    {1: 90, 2: 100, 3: 92, 4: 82, 5: 72, 6: 62, 7: 52, 8: 42, 9: 33, 10: 25, 11: 18, 12: 12})

# Bright series.
row(17, "bright saw of 8 partials, gently falling", power_series(range(1, 9), 0.5))
row(18, "bright saw of 16 partials, gently falling", power_series(range(1, 17), 0.5))
row(19, "bright ramp of 24 partials, the lead-in to the full ramp", linear_ramp(range(1, 25), 4.0))
spectr20 = {h: v for h, v in zip(range(1, 33), (100, 96, 92, 90, 86, 82, 79, 76, 73, 70, 67, 64, 60, 57, 54, 51, 48,
                                                    45, 41, 37, 33, 29, 26, 23, 20, 16, 14, 44, 8, 6, 2, 0.3))}
row(20, "full ramp of 32 partials with a lifted 28th: bright, slightly buzzy", spectr20)
row(21, "bright square-saw blend: 32 partials, odd ones twice the even",
    clean({h: (100.0 - 3.0 * (h - 1)) * (1.0 if h % 2 else 0.5) for h in range(1, 33)}))
row(22, "bright hollow square: odd partials in a slow ramp", linear_ramp(range(1, 33, 2), 3.0))
row(23, "classic square: 16 odd partials falling as 1/n", power_series(range(1, 33, 2), 1.0))

# Sung vowels, a male voice from "oo" to "ee", then a female one back to "oo".
row(24, "male voice, vowel 'oo'", vowel(MALE, VOWELS["u"]))
row(25, "male voice, vowel 'oh'", vowel(MALE, VOWELS["o"]))
row(26, "male voice, vowel 'ah'", vowel(MALE, VOWELS["a"]))
row(27, "male voice, vowel 'a' as in 'cat'", vowel(MALE, VOWELS["ae"]))
row(28, "male voice, vowel 'eh'", vowel(MALE, VOWELS["e"]))
row(29, "male voice, vowel 'ee'", vowel(MALE, VOWELS["i"]))
row(30, "female voice, vowel 'ee'", vowel(FEMALE, FEMALE_VOWELS["i"]))
row(31, "female voice, vowel 'eh'", vowel(FEMALE, FEMALE_VOWELS["e"]))
row(32, "female voice, vowel 'a' as in 'cat'", vowel(FEMALE, FEMALE_VOWELS["ae"]))
row(33, "female voice, vowel 'ah'", vowel(FEMALE, FEMALE_VOWELS["a"]))
row(34, "female voice, vowel 'oh'", vowel(FEMALE, FEMALE_VOWELS["o"]))
row(35, "female voice, vowel 'oo'", vowel(FEMALE, FEMALE_VOWELS["u"]))
row(36, "choir 'ah': the vowel with wide, soft formants", vowel(MALE, [(700, 220), (1150, 260), (2600, 400)]))
row(37, "humming 'mm': a nasal murmur, weak upper partials",
    vowel(MALE, [(250, 100), (1000, 200), (2200, 250)], gains=(1.0, 0.15, 0.1), tilt=1.5))

# Bells and metal.
row(38, "bell: sparse partials at 5 and 8 with a faint shimmer at 28 and 31",
    {1: 100, 5: 48, 8: 49, 28: 1, 31: 7})
row(39, "church bell: the bell's partials with a longer shimmering tail",
    {1: 100, 5: 55, 8: 52, 12: 30, 17: 18, 23: 9, 31: 4})
row(40, "tubular bell: bright, wide-spaced partials", {1: 100, 3: 35, 7: 62, 12: 48, 19: 30, 26: 14})
row(41, "chime: strong 6th and 9th over an octave", {1: 100, 2: 45, 6: 70, 9: 55, 14: 38, 20: 22, 27: 10})
row(42, "anvil: clangorous prime-numbered high partials",
    {1: 100, 11: 80, 13: 70, 17: 60, 19: 48, 23: 36, 29: 20, 31: 12})
row(43, "gong: dense high clusters, metallic", {1: 100, 13: 62, 14: 55, 15: 48, 21: 35, 22: 30, 27: 18})
row(44, "struck metal bar: darker, fewer partials", {1: 100, 4: 58, 9: 40, 15: 26, 22: 13})
row(45, "glockenspiel: three bright partials over the fundamental", {1: 100, 7: 70, 18: 46, 31: 20})

# Drawbar organ registrations, building up.
row(46, "organ 808400000: soft flutes 16', 8' and a little 4'", drawbars("808400000"))
row(47, "organ 838000000: mellow 16' and 8' with a hint of quint", drawbars("838000000"))
row(48, "organ 868000000: warm jazz foundation", drawbars("868000000"))
row(49, "organ 888000000: full foundation, gospel", drawbars("888000000"))
row(50, "organ 888400000: foundation with a half 4'", drawbars("888400000"))
row(51, "organ 888800000: bright gospel with a full 4'", drawbars("888800000"))
row(52, "organ 888808000: rock organ with a 2' whistle", drawbars("888808000"))
row(53, "organ 868868000: broad theatre registration", drawbars("868868000"))
row(54, "organ 888888888: every drawbar out, full organ", drawbars("888888888"))
row(55, "organ 800000888: 16' under the three highest drawbars, glassy top", drawbars("800000888"))

# Hollow and dark.
row(56, "clarinet: odd partials to the 15th, gently falling", power_series(range(1, 16, 2), 0.8))
row(57, "soft hollow: odd partials to the 9th, falling fast", power_series(range(1, 10, 2), 1.5))
row(58, "warm dark saw: ten partials falling fast", power_series(range(1, 11), 1.5))
row(59, "dark: eight partials falling as 1/n squared", power_series(range(1, 9), 2.0))
row(60, "darker: near sine with a soft body of six partials", power_series(range(1, 7), 2.5))
row(61, "soft flute: fundamental with a little octave and twelfth", {1: 100, 2: 30, 3: 10, 4: 3})
row(62, "muted sine: fundamental with faint 2nd and 3rd", {1: 100, 2: 12, 3: 4})

# Ring-modulated pairs of neighbouring partials.
row(63, "ring modulator: neighbouring pairs 10/11 and 18/19 beating", {1: 100, 10: 58, 11: 50, 18: 51, 19: 44})
row(64, "ring modulator, lower: pairs 6/7 and 14/15", {1: 100, 6: 55, 7: 50, 14: 45, 15: 40})
row(65, "ring modulator, higher: pairs 14/15 and 22/23, thin and metallic", {1: 100, 14: 60, 15: 55, 22: 45, 23: 40})
row(66, "ring modulator bell: three pairs 4/5, 12/13, 20/21",
    {1: 100, 4: 50, 5: 50, 12: 40, 13: 40, 20: 30, 21: 30})
row(67, "ring modulator over an octave: pairs 12/13 and 24/25", {1: 100, 2: 40, 12: 55, 13: 55, 24: 30, 25: 30})
row(68, "ring modulator, dense: pairs 8/9, 16/17 and 26/27",
    {1: 100, 8: 50, 9: 48, 16: 36, 17: 34, 26: 20, 27: 18})

# Lone partials, frozen sync sweeps and full spectra.
row(69, "lone partials at 11 and 18: sparse, inharmonic-sounding", {1: 100, 11: 28, 18: 45})
row(70, "lone partials at 9, 15 and 22: sparse metallic", {1: 100, 9: 35, 15: 50, 22: 25})
row(71, "lone partials climbing to the 29th: sparse and bright", {1: 100, 7: 40, 13: 55, 21: 35, 29: 15})
row(72, "hard sync, frozen: a saw with a resonant band at the 10th partial", resonant_saw(10))
row(73, "hard sync, frozen higher: a saw with a resonant band at the 18th partial", resonant_saw(18))
row(74, "buzz: 32 equal partials, pulse-train like", {h: 100 for h in range(1, 33)})
row(75, "full bright plenum: 32 slowly falling partials", power_series(range(1, 33), 0.3))


# ---------------------------------------------------------------- checks and output

def check_rows():
    problems = []
    if sorted(ROWS) != list(range(FIRST, LAST + 1)):
        problems.append("rows must be Spectr%02d..Spectr%02d" % (FIRST, LAST))
    for number, (sound, cells) in sorted(ROWS.items()):
        name = "Spectr%02d" % number
        if not sound or "\n" in sound or '"' in sound:
            problems.append("%s: the sound needs one plain line" % name)
        for h, v in cells.items():
            if not 1 <= h <= HARMONICS:
                problems.append("%s: harmonic %d outside 1..%d" % (name, h, HARMONICS))
            special = SPECIAL_CELLS.get((number, h))
            if special is not None:
                if v != special:
                    problems.append("%s: harmonic %d must be %g" % (name, h, special))
            elif v != int(v) or not 0 <= v <= 100:
                problems.append("%s: harmonic %d is %r, not a whole 0..100" % (name, h, v))
        for (n, h), special in SPECIAL_CELLS.items():
            if n == number and cells.get(h) != special:
                problems.append("%s: harmonic %d must be %g" % (name, h, special))
        count = sum(1 for v in cells.values() if v != 0)
        if not 3 <= count <= HARMONICS:
            problems.append("%s: %d non-zero cells, not 3..32" % (name, count))
        if cells.get(1, 0) != FUNDAMENTAL.get(number, 100.0):
            problems.append("%s: harmonic 1 must be %g" % (name, FUNDAMENTAL.get(number, 100.0)))
    return problems


def cell_text(v):
    if v == int(v):
        return "%d" % int(v)
    return "%gf" % v


def render():
    lines = [
        "// Written by scripts/spectral_rows.py; edit the script and run it again.",
        '#include "modules/wave/SpectralRows.h"',
        "",
        "// clang-format off",
        "const SpectralRow kSpectralRows[kSpectralRowCount] = {",
    ]
    for number, (sound, cells) in sorted(ROWS.items()):
        values = ", ".join(cell_text(cells.get(h, 0)) for h in range(1, HARMONICS + 1))
        lines.append('    {"Spectr%02d", "%s",' % (number, sound))
        lines.append("     {%s}}," % values)
    lines.append("};")
    lines.append("// clang-format on")
    return "\n".join(lines) + "\n"


def main(argv):
    problems = check_rows()
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        return 1
    text = render()
    if "--check" in argv:
        try:
            with open(TARGET, encoding="utf-8") as f:
                current = f.read()
        except OSError:
            current = None
        if current != text:
            print("%s is not current: run scripts/spectral_rows.py" % TARGET, file=sys.stderr)
            return 1
        return 0
    with open(TARGET, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
