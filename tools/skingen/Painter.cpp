/*
 * Paints the skin's images with cairo. paintEntry turns one table entry into a strip of images
 * stacked downwards, choosing a painter by the entry's kind, while paintBackground builds a
 * container's background in layers, from the body up to the captions. The painters share one
 * context whose resting state is antialiasing off: round shapes switch it on and must leave it at
 * NONE, or the whole-pixel plates and edges painted next would blur. Both functions return a
 * surface the caller has to destroy. writeSurfacePng encodes such a surface in memory and then
 * hands the bytes to replaceFile.
 */
#include "tools/skingen/Painter.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "product/Vesprain.h"
#include "tools/common/ReplaceFile.h"
#include "tools/skingen/PixelFont.h"

namespace skin {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Components run from 0 to 1, as cairo takes them, not from 0 to 255.
struct Rgb {
    double r, g, b;
};

// Lets the theme be written in byte values: rgb(255, 40, 48) becomes 1.0, 0.157, 0.188.
constexpr Rgb rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

// The panel theme: dark graphite with one red accent, the red of the
// editor's first colour scheme.
constexpr Rgb kPanel = rgb(30, 32, 37);
constexpr Rgb kPanelRaised = rgb(42, 45, 52);
constexpr Rgb kEdgeLight = rgb(62, 66, 76);
constexpr Rgb kEdgeDark = rgb(12, 13, 16);
constexpr Rgb kField = rgb(15, 16, 19);
constexpr Rgb kGroove = rgb(10, 11, 13);
constexpr Rgb kTextDim = rgb(128, 133, 143);
constexpr Rgb kTextBright = rgb(236, 238, 242);
constexpr Rgb kAccent = rgb(255, 40, 48);
// The accent's two darker shades serve as shadow edges of lit keys and as the body of selected
// radio cells; the deepest one also colours the rim of an unlit lamp.
constexpr Rgb kAccentDark = rgb(96, 18, 22);
constexpr Rgb kAccentDeep = rgb(58, 14, 17);
constexpr Rgb kKnobLight = rgb(88, 93, 104);
constexpr Rgb kKnobDark = rgb(34, 36, 41);

// Replaces the context's source, including a gradient set earlier, so every painter sets its
// colour again after using a pattern.
void setColour(cairo_t* cr, Rgb c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// With antialiasing off and whole-number coordinates this covers exactly w by h pixels. cairo_fill
// also clears the path, so nothing carries over to the next shape.
void fillRect(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
    setColour(cr, c);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// A raised plate: body with a light top-left and a dark bottom-right edge,
// on whole pixels.
void plate(cairo_t* cr, int x, int y, int w, int h, Rgb body, Rgb light, Rgb dark) {
    // The body covers the full rectangle and the edges are painted over it, so the edges lie
    // inside w by h and add nothing to the size.
    fillRect(cr, x, y, w, h, body);
    fillRect(cr, x, y, w, 1, light);
    fillRect(cr, x, y, 1, h, light);
    // The dark edges come after the light ones and so own the top right and bottom left corners.
    // Changing the order would change those two pixels on every plate.
    fillRect(cr, x, y + h - 1, w, 1, dark);
    fillRect(cr, x + w - 1, y, 1, h, dark);
}

// A sunken field: dark top-left edge, light bottom-right edge.
void inset(cairo_t* cr, int x, int y, int w, int h, Rgb body) { plate(cr, x, y, w, h, body, kEdgeDark, kEdgeLight); }

// Centres one line of text after fitting it to w - 2, which keeps a pixel free on either side. The
// width is measured on the fitted text, not the original. An odd remainder goes to the right: in a
// box 40 wide, text 25 wide starts at 7 and leaves 8 after it.
void centredText(cairo_t* cr, const std::string& text, int x, int y, int w, int h, Rgb c) {
    const std::string shown = fitLabel(text, w - 2);
    const int tw = PixelFont::textWidth(shown);
    setColour(cr, c);
    drawPixelText(cr, shown, x + (w - tw) / 2, y + (h - PixelFont::kGlyphHeight) / 2);
}

// Matches the whole name without regard to case, so "OFF" counts but "Offset" does not. An empty
// name is not an off name, so a choice without names is painted lit in its first state.
bool isOffName(const std::string& name) {
    std::string lower;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char above 127 can have.
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "off" || lower == "no" || lower == "0";
}

// A round lamp centred in the rectangle.
void lamp(cairo_t* cr, double cx, double cy, double radius, bool lit) {
    // Smooth edges are needed for the circles only; the function ends by setting NONE rather than
    // the mode it found.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    // A dark disc one pixel larger than the lamp shows as its rim, so a lamp takes radius + 1 on
    // each side and callers have to leave room for that.
    setColour(cr, kEdgeDark);
    cairo_arc(cr, cx, cy, radius + 1.0, 0, 2 * kPi);
    cairo_fill(cr);
    // The gradient starts up and to the left of the centre by 35% of the radius, which puts the
    // highlight where the plates have their light edges.
    cairo_pattern_t* glow = cairo_pattern_create_radial(cx - radius * 0.35, cy - radius * 0.35, 0.0, cx, cy, radius);
    if (lit) {
        cairo_pattern_add_color_stop_rgb(glow, 0.0, 1.0, 0.80, 0.80);
        cairo_pattern_add_color_stop_rgb(glow, 0.45, kAccent.r, kAccent.g, kAccent.b);
        cairo_pattern_add_color_stop_rgb(glow, 1.0, 0.62, 0.06, 0.09);
    } else {
        cairo_pattern_add_color_stop_rgb(glow, 0.0, 0.36, 0.16, 0.17);
        cairo_pattern_add_color_stop_rgb(glow, 1.0, kAccentDeep.r, kAccentDeep.g, kAccentDeep.b);
    }
    cairo_set_source(cr, glow);
    cairo_arc(cr, cx, cy, radius, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
}

// An index outside the list gives an empty string, so an entry with fewer names than images is
// still painted, just without text.
std::string nameAt(const std::vector<std::string>& names, int i) {
    return i >= 0 && i < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(i)] : std::string();
}

// ---- knobs ---------------------------------------------------------------

struct KnobLook {
    double ringWidth;     // width of the value ring
    double bodyInset;     // body radius = outer radius - bodyInset
    double pointerWidth;  // line width of the pointer
    // Ends of the cap's diagonal gradient; the inner face uses them again the other way round.
    Rgb capLight, capDark;
    // When set, the lit arc grows from 12 o'clock to either side instead of from the start of the
    // sweep.
    bool bipolar;
};

// Picks the proportions by size first, then the colours by style. Each size step assigns the whole
// struct, which resets the colours and the bipolar flag, so the style changes have to follow.
KnobLook knobLook(const std::string& style, double radius) {
    KnobLook look{2.5, 5.0, 2.0, kKnobLight, kKnobDark, false};
    if (radius < 16.0) look = {2.0, 4.0, 1.6, kKnobLight, kKnobDark, false};
    // Has to come after the test for 16, since a small radius passes both and the last assignment
    // wins: a 24 pixel frame has radius 11.5 and ends with a ring of 1.8.
    if (radius < 13.0) look = {1.8, 3.5, 1.4, kKnobLight, kKnobDark, false};
    if (style == "smallb") {
        look.capLight = rgb(70, 74, 84);
        look.capDark = rgb(24, 25, 29);
    }
    if (style == "volume") {
        look.capLight = rgb(104, 58, 62);
        look.capDark = rgb(40, 20, 23);
    }
    if (style == "curvein") {
        look.capLight = rgb(80, 84, 96);
        look.capDark = rgb(30, 32, 38);
    }
    look.bipolar = style == "bipolar" || style == "bipolarsm";
    return look;
}

// Cairo angle (radians, clockwise from 3 o'clock) of a knob angle in degrees
// clockwise from 12 o'clock.
double cairoAngle(double degrees) { return (degrees - 90.0) * kPi / 180.0; }

// Paints frame n of a knob with its upper edge at top. The layers go from back to front: groove,
// lit arc, centre mark, shadow, cap, face, pointer.
void paintKnobFrame(cairo_t* cr, const SkinEntry& e, int n, double top) {
    const double w = e.width;
    const double h = e.frameHeight();
    const double cx = w / 2.0;
    const double cy = top + h / 2.0;
    // The half pixel keeps the smoothed outer edge of the ring inside the frame, away from the
    // frames stacked above and below.
    const double outer = std::min(w, h) / 2.0 - 0.5;
    const KnobLook look = knobLook(e.style, outer);
    const double first = knobAngle(e.style, 0, e.frames);
    const double last = knobAngle(e.style, e.frames - 1, e.frames);
    const double angle = knobAngle(e.style, n, e.frames);
    // A stroke spreads equally to both sides of its path, so the path runs half a ring width
    // inside and the ring's outer edge lands on outer.
    const double ringRadius = outer - look.ringWidth / 2.0;
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    // Butt caps end the arcs exactly at their angles. The pointer switches to round caps further
    // down and the context keeps that, so each frame has to set this again.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);

    // The groove of the whole sweep, then the lit part up to the value.
    cairo_set_line_width(cr, look.ringWidth);
    setColour(cr, kGroove);
    // cairo_arc draws a line from the current point to the arc's start if there is one, so the
    // path must be empty here.
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, ringRadius, cairoAngle(first), cairoAngle(last));
    cairo_stroke(cr);
    const double from = look.bipolar ? 0.0 : first;
    // cairo_arc goes clockwise and adds full turns to an end angle that lies below the start, so
    // the smaller angle must come first. At a quarter of the travel the angle is -67.5: a bipolar
    // knob lights -67.5 to 0, any other -135 to -67.5.
    const double lo = std::min(from, angle);
    const double hi = std::max(from, angle);
    // Skips the arc when it has no length, as on the first frame of an ordinary knob or the middle
    // frame of a bipolar one.
    if (hi - lo > 0.01) {
        setColour(cr, kAccent);
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, ringRadius, cairoAngle(lo), cairoAngle(hi));
        cairo_stroke(cr);
    }
    if (look.bipolar) {
        // The centre mark at 12 o'clock.
        setColour(cr, kTextDim);
        cairo_set_line_width(cr, 1.0);
        // Runs from the outer edge to one pixel past the ring, over the lit arc, so the mark stays
        // visible at every value.
        cairo_move_to(cr, cx, cy - outer);
        cairo_line_to(cr, cx, cy - outer + look.ringWidth + 1.0);
        cairo_stroke(cr);
    }

    // The body: a shadow ring and a lit cap.
    const double body = outer - look.bodyInset;
    // The shadow disc is slightly larger than the cap and sits 0.6 lower, so it shows mostly below
    // the cap.
    setColour(cr, kEdgeDark);
    cairo_arc(cr, cx, cy + 0.6, body + 0.8, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_t* cap = cairo_pattern_create_linear(cx - body, cy - body, cx + body, cy + body);
    cairo_pattern_add_color_stop_rgb(cap, 0.0, look.capLight.r, look.capLight.g, look.capLight.b);
    cairo_pattern_add_color_stop_rgb(cap, 1.0, look.capDark.r, look.capDark.g, look.capDark.b);
    cairo_set_source(cr, cap);
    cairo_arc(cr, cx, cy, body, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(cap);
    // The face runs from dark at the top to a middle tone at the bottom, against the direction of
    // the cap's light, which makes it look hollowed.
    cairo_pattern_t* face = cairo_pattern_create_linear(cx, cy - body, cx, cy + body);
    cairo_pattern_add_color_stop_rgb(face, 0.0, look.capDark.r, look.capDark.g, look.capDark.b);
    cairo_pattern_add_color_stop_rgb(face, 1.0, (look.capLight.r + look.capDark.r) / 2,
                                     (look.capLight.g + look.capDark.g) / 2, (look.capLight.b + look.capDark.b) / 2);
    cairo_set_source(cr, face);
    cairo_arc(cr, cx, cy, body * 0.78, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(face);

    // The pointer, from near the centre to the cap's edge.
    const double a = cairoAngle(angle);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, look.pointerWidth);
    setColour(cr, kTextBright);
    // The y axis points down, so clockwise angles work with plain cos and sin: at angle 0
    // cairoAngle gives -90 degrees and the pointer goes straight up. It starts at 30% of the cap's
    // radius and stops a pixel before the edge.
    cairo_move_to(cr, cx + std::cos(a) * body * 0.30, cy + std::sin(a) * body * 0.30);
    cairo_line_to(cr, cx + std::cos(a) * (body - 1.0), cy + std::sin(a) * (body - 1.0));
    cairo_stroke(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
}

// The room dial: a larger scale with ticks around a cap.
void paintRoomFrame(cairo_t* cr, const SkinEntry& e, int n, double top) {
    const double w = e.width;
    const double h = e.frameHeight();
    const double cx = w / 2.0;
    // The dial sits one pixel below the frame's middle; outer gives up a full pixel to make room
    // for the shift.
    const double cy = top + h / 2.0 + 1.0;
    const double outer = std::min(w, h) / 2.0 - 1.0;
    const double first = knobAngle(e.style, 0, e.frames);
    const double last = knobAngle(e.style, e.frames - 1, e.frames);
    const double angle = knobAngle(e.style, n, e.frames);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    constexpr int kTicks = 12;
    for (int i = 0; i < kTicks; ++i) {
        // The 330 degree sweep over 11 gaps puts the ticks 30 degrees apart, the first at -150 and
        // the last at 180.
        const double t = first + (last - first) * i / (kTicks - 1);
        const double a = cairoAngle(t);
        // The tolerance keeps a tick lit when rounding leaves the dial's angle a hair below it. At
        // angle 0 the six ticks from -150 to 0 are lit, and the first tick is lit even on the
        // first frame.
        const bool lit = t <= angle + 0.01;
        setColour(cr, lit ? kAccent : kEdgeLight);
        cairo_set_line_width(cr, i == 0 || i == kTicks - 1 ? 2.0 : 1.5);
        cairo_move_to(cr, cx + std::cos(a) * (outer - 4.0), cy + std::sin(a) * (outer - 4.0));
        cairo_line_to(cr, cx + std::cos(a) * outer, cy + std::sin(a) * outer);
        cairo_stroke(cr);
    }
    cairo_set_line_width(cr, 2.0);
    setColour(cr, kGroove);
    cairo_new_path(cr);
    // The 2 pixel ring lies between outer - 7.5 and outer - 5.5, which leaves a gap to the ticks
    // that end at outer - 4 and to the body's shadow at outer - 9.
    cairo_arc(cr, cx, cy, outer - 6.5, cairoAngle(first), cairoAngle(last));
    cairo_stroke(cr);
    setColour(cr, kAccent);
    cairo_new_path(cr);
    // The end is held just past the start, so the first frame still gets an arc of positive
    // length.
    cairo_arc(cr, cx, cy, outer - 6.5, cairoAngle(first), cairoAngle(std::max(angle, first + 0.01)));
    cairo_stroke(cr);

    const double body = outer - 10.0;
    setColour(cr, kEdgeDark);
    cairo_arc(cr, cx, cy + 0.8, body + 1.0, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_t* cap = cairo_pattern_create_linear(cx - body, cy - body, cx + body, cy + body);
    cairo_pattern_add_color_stop_rgb(cap, 0.0, kKnobLight.r, kKnobLight.g, kKnobLight.b);
    cairo_pattern_add_color_stop_rgb(cap, 1.0, kKnobDark.r, kKnobDark.g, kKnobDark.b);
    cairo_set_source(cr, cap);
    cairo_arc(cr, cx, cy, body, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(cap);
    // Grip notches around the cap edge, turning with the dial.
    setColour(cr, kEdgeDark, 0.8);
    cairo_set_line_width(cr, 1.0);
    // Sixteen notches of 22.5 degrees close the full circle. The pattern looks the same after each
    // such turn, so only the pointer tells where the dial stands.
    for (int i = 0; i < 16; ++i) {
        const double a = cairoAngle(angle + i * 22.5);
        cairo_move_to(cr, cx + std::cos(a) * (body - 2.5), cy + std::sin(a) * (body - 2.5));
        cairo_line_to(cr, cx + std::cos(a) * body, cy + std::sin(a) * body);
        cairo_stroke(cr);
    }
    const double a = cairoAngle(angle);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 2.4);
    setColour(cr, kTextBright);
    cairo_move_to(cr, cx + std::cos(a) * body * 0.25, cy + std::sin(a) * body * 0.25);
    cairo_line_to(cr, cx + std::cos(a) * (body - 3.0), cy + std::sin(a) * (body - 3.0));
    cairo_stroke(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
}

// ---- buttons -------------------------------------------------------------

// The swatch colours of the three colour schemes ("Font Color" values).
constexpr Rgb kSchemeColours[] = {rgb(255, 40, 48), rgb(255, 147, 150), rgb(255, 255, 255)};

// Paints one state of a button into its own image, state * h pixels down the strip. The styles
// differ in how they mark a state: lamp, key colour, number, swatch or the value's name.
void paintButtonState(cairo_t* cr, const SkinEntry& e, int state, const std::vector<std::string>& names) {
    const int w = e.width;
    const int h = e.frameHeight();
    const int y = state * h;
    const std::string name = nameAt(names, state);
    // A switch shows its first state unlit; a choice ("text") lights every
    // state but an "Off" one.
    const bool lit = state > 0 || (e.style != "switch" && !isOffName(nameAt(names, 0)));
    // The ground is filled first because most keys start one pixel in; without it that margin
    // would stay transparent.
    fillRect(cr, 0, y, w, h, kPanel);
    if (e.style == "led") {
        // The lamp's rim adds one pixel to the radius, so taking 2 off leaves one pixel free at
        // the edge.
        const double radius = std::min(w, h) / 2.0 - 2.0;
        lamp(cr, w / 2.0, y + h / 2.0, radius, state > 0);
    } else if (e.style == "toggle") {
        plate(cr, 1, y + 1, w - 2, h - 2, state > 0 ? kAccent : kPanelRaised,
              state > 0 ? rgb(255, 140, 140) : kEdgeLight, state > 0 ? kAccentDark : kEdgeDark);
        if (state == 0) fillRect(cr, w / 2 - 1, y + h / 2 - 1, 2, 2, kAccentDeep);
    } else if (e.style == "push") {
        // A square key with a lamp above it.
        lamp(cr, w / 2.0, y + 5.0, 2.5, state > 0);
        plate(cr, 3, y + 10, w - 6, h - 13, state > 0 ? rgb(58, 61, 70) : kPanelRaised, kEdgeLight, kEdgeDark);
        fillRect(cr, 5, y + 12, w - 10, 1, state > 0 ? kAccent : kEdgeDark);
    } else if (e.style == "digit") {
        inset(cr, 0, y, w, h, kField);
        centredText(cr, name, 0, y, w, h, kAccent);
    } else if (e.style == "swatch") {
        plate(cr, 1, y + 1, w - 2, h - 2, kPanelRaised, kEdgeLight, kEdgeDark);
        // States past the third reuse the last colour instead of reading beyond the table.
        const Rgb swatch = kSchemeColours[std::clamp(state, 0, 2)];
        fillRect(cr, 4, y + 4, 5, h - 8, kEdgeDark);
        fillRect(cr, 5, y + 5, 3, h - 10, swatch);
        // The text starts at 11, right of the colour bar, and the 13 taken off the width leaves
        // two pixels at the right.
        const std::string shown = fitLabel(name, w - 13);
        setColour(cr, swatch);
        drawPixelText(cr, shown, 11, y + (h - PixelFont::kGlyphHeight) / 2);
    } else {
        // "switch", "text": a key showing the value's name.
        plate(cr, 1, y + 1, w - 2, h - 2, kPanelRaised, kEdgeLight, kEdgeDark);
        // A key at least 36 wide gets a lamp and its text moves right to 9. A narrower one keeps
        // its width for the name and shows a lit state as a red line near the lower edge.
        const bool roomForLamp = w >= 36;
        int textLeft = 1;
        if (roomForLamp) {
            lamp(cr, 6.5, y + h / 2.0, 2.0, lit);
            textLeft = 9;
        } else if (lit) {
            fillRect(cr, 3, y + h - 3, w - 6, 1, kAccent);
        }
        centredText(cr, name, textLeft, y, w - textLeft - 1, h, lit ? kTextBright : kTextDim);
    }
}

// ---- radio grids -----------------------------------------------------------

void paintRadioImage(cairo_t* cr, const SkinEntry& e, bool selected, const std::vector<std::string>& names) {
    // The image for one selection state holds the full grid with every cell in that state; the
    // unselected one is the upper half of the strip.
    const int h = e.frameHeight();
    const int y0 = selected ? h : 0;
    const int cw = e.width / e.columns;
    const int ch = h / e.rows;
    fillRect(cr, 0, y0, e.width, h, kPanel);
    for (int r = 0; r < e.rows; ++r) {
        for (int c = 0; c < e.columns; ++c) {
            // Names run along the rows: with 4 columns the second cell of the third row is number
            // 9.
            const int cell = r * e.columns + c;
            const int x = c * cw;
            const int y = y0 + r * ch;
            // The last column and row take the pixels left by the division.
            const int w = c == e.columns - 1 ? e.width - x : cw;
            const int hh = r == e.rows - 1 ? y0 + h - y : ch;
            if (selected) {
                plate(cr, x, y, w, hh, kAccentDark, kAccent, kAccentDeep);
                // Doubles the left edge of a selected cell. The text box starts one pixel in for
                // both states, so a name stays put when its cell is selected.
                fillRect(cr, x + 1, y + 1, 1, hh - 2, kAccent);
            } else {
                plate(cr, x, y, w, hh, kPanelRaised, kEdgeLight, kEdgeDark);
            }
            centredText(cr, nameAt(names, cell), x + 1, y, w - 1, hh, selected ? kTextBright : kTextDim);
        }
    }
}

// ---- the rest ----------------------------------------------------------------

void paintMenuFace(cairo_t* cr, const SkinEntry& e) {
    inset(cr, 0, 0, e.width, e.height, kField);
    // A small down arrow at the right end.
    const int size = vesprain_layout::menuArrowSize(e.height);
    const int ax = vesprain_layout::menuArrowLeft(e.width, e.height);
    const int ay = (e.height - size) / 2;
    // Each row starts one pixel further in and is two shorter: a size of 4 gives rows of 7, 5, 3
    // and 1.
    for (int i = 0; i < size; ++i) fillRect(cr, ax + i, ay + i, 2 * (size - i) - 1, 1, kTextDim);
}

// Both images carry the same text, the entry's labels; only the colours change. The lit image is
// the lower one.
void paintPad(cairo_t* cr, const SkinEntry& e, bool lit) {
    const int h = e.frameHeight();
    const int y = lit ? h : 0;
    fillRect(cr, 0, y, e.width, h, kPanel);
    plate(cr, 1, y + 1, e.width - 2, h - 2, lit ? kAccent : kPanelRaised, lit ? rgb(255, 150, 150) : kEdgeLight,
          lit ? kAccentDark : kEdgeDark);
    centredText(cr, e.labels, 1, y, e.width - 1, h, lit ? kTextBright : kTextDim);
}

// The lower image is the step that is on: the same field with a red block one pixel inside its
// edges.
void paintStepCell(cairo_t* cr, const SkinEntry& e, bool on) {
    const int h = e.frameHeight();
    const int y = on ? h : 0;
    fillRect(cr, 0, y, e.width, h, kPanel);
    inset(cr, 1, y + 1, e.width - 2, h - 2, kField);
    if (on) fillRect(cr, 2, y + 2, e.width - 4, h - 4, kAccent);
}

void paintIndicator(cairo_t* cr, const SkinEntry& e) {
    const int h = e.frameHeight();
    // The lit image comes first here, the reverse of the pads and step cells, so the order cannot
    // be shared with them.
    for (int state = 0; state < 2; ++state) {
        fillRect(cr, 0, state * h, e.width, h, kPanel);
        // The playing step is the upper image.
        lamp(cr, e.width / 2.0, state * h + h / 2.0, std::min(e.width, h) / 2.0 - 2.0, state == 0);
    }
}

void paintHandle(cairo_t* cr, const SkinEntry& e) {
    plate(cr, 0, 0, e.width, e.height, rgb(170, 174, 182), rgb(230, 232, 236), rgb(70, 73, 80));
    // With an even width the line falls on the pixel just right of the middle.
    fillRect(cr, e.width / 2, 1, 1, e.height - 2, kAccent);
}

void paintDisplay(cairo_t* cr, const SkinEntry& e) {
    inset(cr, 0, 0, e.width, e.height, rgb(8, 9, 11));
    // A faint grid: centre line and quarter marks.
    fillRect(cr, 2, e.height / 2, e.width - 4, 1, rgb(34, 36, 42));
    // Multiplying before dividing keeps the rounding from adding up: a width of 130 gives 32, 65
    // and 97.
    for (int i = 1; i < 4; ++i) fillRect(cr, i * e.width / 4, 2, 1, e.height - 4, rgb(20, 22, 26));
    // Steps by 2 to skip the half height, where the darker quarter colour would paint over the
    // brighter centre line.
    for (int i = 1; i < 4; i += 2) fillRect(cr, 2, i * e.height / 4, e.width - 4, 1, rgb(20, 22, 26));
}

// The fallback of paintEntry for kinds it has no painter for: a plain plate of the right size.
void paintPlaceholder(cairo_t* cr, const SkinEntry& e) {
    plate(cr, 0, 0, e.width, e.height, e.style == "main" ? rgb(24, 26, 30) : kPanel, kEdgeLight, kEdgeDark);
}

// ---- painted backgrounds -----------------------------------------------------

constexpr Rgb kCaption = rgb(160, 165, 176);
constexpr Rgb kWell = rgb(9, 10, 12);
constexpr Rgb kDisplayBody = rgb(7, 8, 10);
constexpr Rgb kTextEditBody = rgb(196, 199, 206);
// A plus/minus display ends in its minus and plus keys, each this wide and
// one pixel apart.
constexpr int kPlusMinusKey = 13;

void fillR(cairo_t* cr, const Rect& r, Rgb c) { fillRect(cr, r.left, r.top, r.width(), r.height(), c); }

void insetR(cairo_t* cr, const Rect& r, Rgb body) { inset(cr, r.left, r.top, r.width(), r.height(), body); }

void keyR(cairo_t* cr, const Rect& r) { plate(cr, r.left, r.top, r.width(), r.height(), kPanelRaised, kEdgeLight, kEdgeDark); }

// The background's body: a plate with a soft vertical shade and bevelled
// edges; the window backgrounds darker than the panels.
void paintBody(cairo_t* cr, const SkinEntry& e) {
    // Tested once for both the colours and the edges, so a window background differs from a panel
    // in both.
    const bool window = e.style == "main";
    const Rgb top = window ? rgb(28, 30, 35) : rgb(36, 38, 44);
    const Rgb bottom = window ? rgb(15, 16, 19) : rgb(26, 28, 32);
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, 0, e.height);
    cairo_pattern_add_color_stop_rgb(shade, 0.0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(shade, 1.0, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, shade);
    cairo_rectangle(cr, 0, 0, e.width, e.height);
    cairo_fill(cr);
    cairo_pattern_destroy(shade);
    // Windows get the shade alone; only panels have edges, with the dark ones last as in plate.
    if (!window) {
        fillRect(cr, 0, 0, e.width, 1, kEdgeLight);
        fillRect(cr, 0, 0, 1, e.height, kEdgeLight);
        fillRect(cr, 0, e.height - 1, e.width, 1, kEdgeDark);
        fillRect(cr, e.width - 1, 0, 1, e.height, kEdgeDark);
    }
}

// A recess around a sub-frame shown inside: two dark pixels around it.
void paintWell(cairo_t* cr, const Rect& area) {
    // Fills the inner area as well as the two pixel border; the sub-frame is shown over the
    // middle, so the border is what remains to be seen.
    fillR(cr, {area.left - 2, area.top - 2, area.right + 2, area.bottom + 2}, kWell);
    // Lights the outermost row below, which gives the recess the same sunken look as an inset
    // field.
    fillR(cr, {area.left - 2, area.bottom + 1, area.right + 2, area.bottom + 2}, kEdgeLight);
}

// Small pixel glyphs of the faces.
void triangle(cairo_t* cr, int cx, int cy, bool right, Rgb c) {
    // Draws four columns of 7, 5, 3 and 1 pixels, the tall one on the side away from the tip. Both
    // directions cover cx - 2 to cx + 1, so a pair of buttons lines up.
    for (int i = 0; i < 4; ++i) {
        const int x = right ? cx - 2 + i : cx + 1 - i;
        fillRect(cr, x, cy - 3 + i, 1, 7 - 2 * i, c);
    }
}

void folderIcon(cairo_t* cr, int cx, int cy, Rgb c) {
    fillRect(cr, cx - 4, cy - 3, 4, 1, c);
    fillRect(cr, cx - 4, cy - 2, 9, 1, c);
    fillRect(cr, cx - 4, cy - 2, 1, 6, c);
    fillRect(cr, cx + 4, cy - 2, 1, 6, c);
    fillRect(cr, cx - 4, cy + 3, 9, 1, c);
}

void diskIcon(cairo_t* cr, int cx, int cy, Rgb c) {
    fillRect(cr, cx - 4, cy - 4, 9, 9, c);
    // The two openings are painted in the key's body colour, not cut out, so the icon fits only on
    // a key of kPanelRaised.
    fillRect(cr, cx - 2, cy - 4, 5, 3, kPanelRaised);
    fillRect(cr, cx - 2, cy + 1, 5, 3, kPanelRaised);
}

void diceIcon(cairo_t* cr, int cx, int cy) {
    fillRect(cr, cx - 5, cy - 5, 11, 11, kTextBright);
    fillRect(cr, cx - 3, cy - 3, 2, 2, kEdgeDark);
    fillRect(cr, cx + 2, cy + 2, 2, 2, kEdgeDark);
    fillRect(cr, cx - 1, cy - 1, 2, 2, kEdgeDark);
}

void downArrow(cairo_t* cr, const Rect& r) {
    const int size = vesprain_layout::menuArrowSize(r.height());
    const int ax = r.left + vesprain_layout::menuArrowLeft(r.width(), r.height());
    const int ay = r.top + (r.height() - size) / 2;
    for (int i = 0; i < size; ++i) fillRect(cr, ax + i, ay + i, 2 * (size - i) - 1, 1, kTextDim);
}

// Unlike centredText this does not shorten the text; one wider than the rectangle sticks out on
// both sides.
void centredIn(cairo_t* cr, const Rect& r, const std::string& text, Rgb c, int scale = 1) {
    const int w = PixelFont::textWidth(text) * scale;
    setColour(cr, c);
    drawPixelText(cr, text, r.left + (r.width() - w) / 2, r.top + (r.height() - PixelFont::kGlyphHeight * scale) / 2,
                  scale);
}

// The instrument's name plate, on the flip areas that show the back page:
// the product's name as the host lists it (its letters, then its number in
// the accent colour) and what a click on the plate does.
void logoPlate(cairo_t* cr, const Rect& r, const std::string& subtitle) {
    plate(cr, r.left, r.top, r.width(), r.height(), rgb(34, 36, 42), kEdgeLight, kEdgeDark);
    // Plates of 60 pixels or more use the larger letters.
    const int scale = r.height() >= 60 ? 4 : 3;
    std::string product = Vesprain_c::productDimensions().productName;
    for (char& c : product) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The name is split at its first digit and everything from there on takes the accent colour:
    // "ABC12X" would give "ABC" and "12X". Without a digit the name is the whole text and the
    // number stays empty.
    const std::size_t digits = product.find_first_of("0123456789");
    const std::string name = product.substr(0, digits);
    const std::string number = digits == std::string::npos ? std::string() : product.substr(digits);
    const int nameWidth = PixelFont::textWidth(name) * scale;
    const int numberWidth = PixelFont::textWidth(number) * scale;
    // The gap of two scaled pixels counts only when a number follows; otherwise the name alone
    // would sit off centre.
    const int total = nameWidth + (number.empty() ? 0 : 2 * scale + numberWidth);
    const int x = r.left + (r.width() - total) / 2;
    // Sets aside 9 rows under the name for the gap and the subtitle, so the two lines are centred
    // as one block.
    const int y = r.top + (r.height() - PixelFont::kGlyphHeight * scale - 9) / 2;
    setColour(cr, kTextBright);
    drawPixelText(cr, name, x, y, scale);
    setColour(cr, kAccent);
    drawPixelText(cr, number, x + nameWidth + 2 * scale, y, scale);
    const int sw = PixelFont::textWidth(subtitle);
    setColour(cr, kTextDim);
    drawPixelText(cr, subtitle, r.left + (r.width() - sw) / 2, y + PixelFont::kGlyphHeight * scale + 4);
}

// A legend's texts, one image each, on a transparent ground: a title in the
// titles' colour, its lines from the top edge to the bottom edge; rows in
// the captions' colour, right aligned, each line in its row.
void paintLegend(cairo_t* cr, const SkinEntry& e, const std::vector<std::string>& names) {
    const bool title = e.style == "title";
    setColour(cr, title ? kAccent : kCaption);
    const int h = e.frameHeight();
    // Stops at the shorter of the image count and the list; images without a text stay
    // transparent.
    for (int image = 0; image < e.frames && image < static_cast<int>(names.size()); ++image) {
        std::vector<std::string> lines;
        std::string line;
        // The added comma closes the last line, so "A,B" gives two lines without extra code after
        // the loop. An empty text still gives one empty line, so count is at least 1 and the
        // division below cannot be by zero.
        for (char c : names[static_cast<std::size_t>(image)] + ",") {
            if (c != ',') {
                line += c;
                continue;
            }
            lines.push_back(line);
            line.clear();
        }
        const int count = static_cast<int>(lines.size());
        for (int i = 0; i < count; ++i) {
            const std::string& text = lines[static_cast<std::size_t>(i)];
            const int pitch = h / count;
            // A title of several lines spreads them so that the first touches the top and the last
            // ends at the bottom; a single line stays at the top and avoids dividing by count - 1.
            // Rows are centred in all but the last pixel of their pitch: at height 60 with 3
            // lines, in 19 of 20.
            const int y = title ? (count > 1 ? i * (h - PixelFont::kGlyphHeight) / (count - 1) : 0)
                                : i * pitch + (pitch - 1 - PixelFont::kGlyphHeight) / 2;
            // Only rows are right aligned. A text wider than the image starts at a negative x and
            // loses its beginning.
            const int x = title ? 0 : e.width - PixelFont::textWidth(text);
            drawPixelText(cr, text, x, image * h + y);
        }
    }
}

// The touch areas and file dialogs by tag: the multi program's and the
// four layer rows' previous and next buttons, and the save dialogs.
bool isPrevious(int tag) { return tag == 938 || (tag >= 928 && tag <= 931); }
bool isNext(int tag) { return tag == 939 || (tag >= 932 && tag <= 935); }
constexpr int kRandomiseTag = 941;
constexpr int kLargeLayoutTag = 942;  // the compact strip's switch to the layer strip
bool isSaveDialog(int tag) { return tag == 937 || (tag >= 924 && tag <= 927); }

// What a control leaves to its background: display boxes, the plus/minus
// keys, faces of the controls that draw nothing, the slider's groove and
// the step grid's cells.
void paintUnderControl(cairo_t* cr, const PlacedControl& c) {
    // The rectangle is in the background's pixels. Most kinds paint inside it; a labelled knob
    // instead paints the box of its value label, which has its own position.
    const Rect& r = c.rect;
    switch (c.kind) {
        case ControlKind::LabelledKnob:
            insetR(cr, vesprain_layout::valueLabelRect(c.labelX, c.labelY), kDisplayBody);
            break;
        case ControlKind::ValueDisplay:
        case ControlKind::ModDepthDisplay:
        case ControlKind::PathLabel:
            insetR(cr, r, kDisplayBody);
            break;
        case ControlKind::PlusMinusDisplay: {
            // Works from the right edge inwards. For a control from 0 to 100 the plus key covers
            // 87 to 100, the minus key 73 to 86 and the display 0 to 72, with a free column at 86
            // and at 72.
            const Rect plus{r.right - kPlusMinusKey, r.top, r.right, r.bottom};
            const Rect minus{plus.left - 1 - kPlusMinusKey, r.top, plus.left - 1, r.bottom};
            insetR(cr, {r.left, r.top, minus.left - 1, r.bottom}, kDisplayBody);
            keyR(cr, minus);
            keyR(cr, plus);
            centredIn(cr, minus, "-", kTextBright);
            centredIn(cr, plus, "+", kTextBright);
            break;
        }
        case ControlKind::MenuSized:
            insetR(cr, r, kField);
            downArrow(cr, r);
            break;
        case ControlKind::TextEdit:
            // Dark edges at the top left and light ones at the bottom right make the field look
            // sunken, like inset, which cannot be used because its edge colours are fixed.
            plate(cr, r.left, r.top, r.width(), r.height(), kTextEditBody, kEdgeDark, rgb(235, 237, 240));
            break;
        case ControlKind::FileDialog: {
            keyR(cr, r);
            const int cx = r.left + r.width() / 2;
            const int cy = r.top + r.height() / 2;
            if (isSaveDialog(c.tag)) {
                diskIcon(cr, cx, cy, kTextDim);
            } else {
                folderIcon(cr, cx, cy, kTextDim);
            }
            break;
        }
        case ControlKind::TouchArea: {
            keyR(cr, r);
            const int cx = r.left + r.width() / 2;
            const int cy = r.top + r.height() / 2;
            if (isPrevious(c.tag) || isNext(c.tag)) {
                // The previous and next tags do not overlap, so isNext alone decides which way the
                // triangle points.
                triangle(cr, cx, cy, isNext(c.tag), kTextBright);
            } else if (c.tag == kRandomiseTag) {
                diceIcon(cr, cx, cy);
            } else {
                // The layout switches: a little window with or without its layer strip.
                const bool showsStrip = c.tag == kLargeLayoutTag;
                // The icon is 20 by 16 whatever the size of the area, so the area has to be larger
                // than that. Every touch tag not handled above ends up here.
                const Rect icon{cx - 10, cy - 8, cx + 10, cy + 8};
                // Filling the whole icon and then all but its outer pixel leaves a frame one pixel
                // thick.
                fillR(cr, icon, kTextDim);
                fillR(cr, {icon.left + 1, icon.top + 1, icon.right - 1, icon.bottom - 1}, kField);
                fillR(cr, {icon.left + 2, icon.top + 2, icon.right - 2, icon.top + 8}, kEdgeLight);
                if (showsStrip) fillR(cr, {icon.left + 2, icon.top + 10, icon.right - 2, icon.bottom - 2}, kAccent);
            }
            break;
        }
        case ControlKind::FlipArea:
            // A name plate needs height for two lines; a flip area under 20 pixels becomes a plain
            // dark red strip.
            if (r.height() >= 20) {
                logoPlate(cr, r, c.container == kBackContainer ? "CLICK TO RETURN" : "CLICK FOR SETUP");
            } else {
                fillR(cr, r, kAccentDark);
            }
            break;
        case ControlKind::Slider: {
            const int cy = r.top + r.height() / 2;
            // A groove four pixels high along the middle, over the control's full width.
            insetR(cr, {r.left, cy - 2, r.right, cy + 2}, kGroove);
            break;
        }
        case ControlKind::StepGrid: {
            // Cells of the arpeggiator grid: the step number in the gap at the
            // start of every cell, then the cell's field; steps down each column.
            constexpr int kColumns = 4, kRows = 8, kGapPixels = 17;
            // Each column is a gap of 17 for the number plus the field. A grid 200 wide and 160
            // high gives fields 33 wide and rows of 20.
            const int w = r.width() / kColumns - kGapPixels;
            const int h = r.height() / kRows;
            for (int col = 0; col < kColumns; ++col) {
                for (int row = 0; row < kRows; ++row) {
                    // In that grid the second column's fields start 67 from the left edge, and its
                    // first step is number 1 * 8 + 0 + 1 = 9.
                    const int x = (kGapPixels + w) * col + kGapPixels + r.left;
                    const int y = r.top + row * h;
                    // The field is one pixel shorter than its row, which leaves a line between
                    // steps.
                    insetR(cr, {x, y, x + w, y + h - 1}, kField);
                    const std::string number = std::to_string(col * kRows + row + 1);
                    setColour(cr, kTextDim);
                    // Numbers end three pixels before their field, so those of one and two digits
                    // line up at the right.
                    drawPixelText(cr, number, x - 3 - PixelFont::textWidth(number), y + (h - 1 - PixelFont::kGlyphHeight) / 2);
                }
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

// Spreads count frames evenly over the sweep, both ends included: of 101 frames, number 50 points
// to 0 degrees, or to 15 for the room style. A single frame gets the start angle, which avoids a
// division by zero. n is not limited, so it has to lie in 0 to count - 1.
double knobAngle(const std::string& style, int n, int count) {
    const double t = count > 1 ? static_cast<double>(n) / (count - 1) : 0.0;
    if (style == "room") return -150.0 + 330.0 * t;
    return -135.0 + 270.0 * t;
}

// Draws in the colour set on the context, so the caller sets it first. All pixels are gathered
// into one path and filled once; a path the caller left open would be filled along with them.
void drawPixelText(cairo_t* cr, const std::string& text, int x, int y, int scale) {
    // Saved and put back because the glyph pixels need hard edges whatever mode the caller is
    // using.
    cairo_antialias_t saved = cairo_get_antialias(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char* rows = PixelFont::glyph(text[i]);
        // A character without a glyph draws nothing but keeps its space, since the position comes
        // from the index.
        if (!rows) continue;
        const int gx = x + static_cast<int>(i) * PixelFont::kAdvance * scale;
        for (int r = 0; r < PixelFont::kGlyphHeight; ++r) {
            for (int c = 0; c < PixelFont::kGlyphWidth; ++c) {
                // The highest of the kGlyphWidth bits is the leftmost pixel, so column 0 tests bit
                // kGlyphWidth - 1.
                if (rows[r] & (1 << (PixelFont::kGlyphWidth - 1 - c)))
                    cairo_rectangle(cr, gx + c * scale, y + r * scale, scale, scale);
            }
        }
    }
    cairo_fill(cr);
    cairo_set_antialias(cr, saved);
}

cairo_surface_t* paintEntry(const SkinEntry& e, const std::vector<std::string>& names) {
    // A new ARGB32 surface is fully transparent, and knobs and legends rely on that for their
    // ground. If it cannot be created, cairo returns a surface in an error state rather than null,
    // drawing on it does nothing, and writeSurfacePng reports the failure.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, e.width, e.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (e.kind == "knob") {
        for (int n = 0; n < e.frames; ++n) {
            if (e.style == "room") {
                paintRoomFrame(cr, e, n, n * e.frameHeight());
            } else {
                paintKnobFrame(cr, e, n, n * e.frameHeight());
            }
        }
    } else if (e.kind == "button") {
        for (int state = 0; state < e.frames; ++state) paintButtonState(cr, e, state, names);
    } else if (e.kind == "radio") {
        // Radio grids, pads and step cells have exactly two images; their painters find the upper
        // or lower half from the flag.
        paintRadioImage(cr, e, false, names);
        paintRadioImage(cr, e, true, names);
    } else if (e.kind == "menu") {
        paintMenuFace(cr, e);
    } else if (e.kind == "pad") {
        paintPad(cr, e, false);
        paintPad(cr, e, true);
    } else if (e.kind == "cell") {
        paintStepCell(cr, e, false);
        paintStepCell(cr, e, true);
    } else if (e.kind == "indicator") {
        paintIndicator(cr, e);
    } else if (e.kind == "handle") {
        paintHandle(cr, e);
    } else if (e.kind == "display") {
        paintDisplay(cr, e);
    } else if (e.kind == "legend") {
        paintLegend(cr, e, names);
    } else {
        paintPlaceholder(cr, e);
    }
    // The surface holds its own reference, so it outlives the context. The flush completes pending
    // drawing before anyone reads the pixels.
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

// The order of the layers matters, since each covers what lies below it: body, group plates,
// wells, what the controls leave to the background, and the texts on top.
cairo_surface_t* paintBackground(const SkinEntry& e, const BackgroundArt& art) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, e.width, e.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    paintBody(cr, e);
    for (const Section& section : sectionsOf(art.background)) {
        // A section without a plate paints nothing here.
        if (!section.plate) continue;
        const Rect& r = section.rect;
        plate(cr, r.left, r.top, r.width(), r.height(), rgb(31, 33, 38), kEdgeLight, kEdgeDark);
    }
    // Wells reach two pixels beyond their sub-frame, so they come before the controls; the other
    // way round they could cover the edge of a neighbouring one.
    for (const Rect& child : art.children) paintWell(cr, child);
    for (const PlacedControl& c : art.controls) paintUnderControl(cr, c);
    for (const Caption& c : art.captions) {
        setColour(cr, c.isTitle() ? kAccent : kCaption);
        // The text goes at the caption's own rectangle, without centring or shortening, so it
        // lands where the plan placed it.
        drawPixelText(cr, c.text, c.rect.left, c.rect.top);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

namespace {
// cairo calls this repeatedly with successive pieces of the file; closure is the vector that
// writeSurfacePng passes in.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    // An exception must not pass through cairo's C code, so running out of memory is turned into a
    // status that makes cairo stop writing.
    try {
        auto* bytes = static_cast<std::vector<unsigned char>*>(closure);
        bytes->insert(bytes->end(), data, data + length);
    } catch (...) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

// The image is encoded completely before the path is touched, so a failure in cairo returns false
// and leaves an existing file as it was. After that the result is that of replaceFile.
bool writeSurfacePng(cairo_surface_t* surface, const std::string& path) {
    std::vector<unsigned char> bytes;
    if (cairo_surface_write_to_png_stream(surface, appendBytes, &bytes) != CAIRO_STATUS_SUCCESS) return false;
    return tools::replaceFile(path, bytes);
}

}  // namespace skin
