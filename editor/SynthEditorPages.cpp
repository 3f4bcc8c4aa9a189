// Numbered sub-frames, pages chosen by parameters (page rules) and the
// operations that show, hide and dismantle them. User-interface thread.
#include <algorithm>

#include "editor/SynthEditor.h"
#include "framework/plugin/Synth.h"

namespace {

bool isNumber(int number) { return number > 0 && number < SynthEditor_c::kSubFrames; }

}  // namespace

// ---------------------------------------------------------------- sub-frames

CModulFramePl* SynthEditor_c::createSubFrame(int number, int x, int y, VSTGUI::CBitmap* bitmap, const char* name) {
    // Number 0 is refused, here and by the other users of isNumber, so a page list can use 0 or
    // less as its end mark.
    if (!isNumber(number) || x < 0 || y < 0 || !bitmap || bitmap->getWidth() <= 0 || bitmap->getHeight() <= 0)
        return nullptr;
    CModulFramePl*& entry = subFrames_[std::size_t(number)];
    // A number already in use yields null and keeps its frame. The slot has to be emptied first,
    // by setSubFrame or a releasing hide.
    if (entry) return nullptr;
    entry = new CModulFramePl(x, y, bitmap->getWidth(), bitmap->getHeight(), frame, bitmap, name);
    return entry;
}

CModulFramePl* SynthEditor_c::getSubFrame(int number) const {
    return isNumber(number) ? subFrames_[std::size_t(number)] : nullptr;
}

// Overwrites the slot without releasing the frame it held.
void SynthEditor_c::setSubFrame(int number, CModulFramePl* container) {
    if (isNumber(number)) subFrames_[std::size_t(number)] = container;
}

bool SynthEditor_c::isChildOf(VSTGUI::CView* view, VSTGUI::CViewContainer* container) const {
    return view && container && container->isChild(view);
}

void SynthEditor_c::hideSubFrame(VSTGUI::CViewContainer* container, int number, bool release) {
    CModulFramePl* sub = getSubFrame(number);
    if (!container || !sub) return;
    // A released sub-frame leaves the table too, so it is never released twice.
    if (container->removeView(sub, release) && release) subFrames_[std::size_t(number)] = nullptr;
}

void SynthEditor_c::hideSubFrameIn(int outer, int inner, bool release) {
    if (outer < 1 || outer >= kSubFrames || inner < 0 || inner >= kSubFrames) return;
    CModulFramePl* container = subFrames_[std::size_t(outer)];
    CModulFramePl* sub = subFrames_[std::size_t(inner)];
    if (!container || !sub) return;
    if (container->removeView(sub, release) && release) subFrames_[std::size_t(inner)] = nullptr;
}

// Works depth first: a nested frame loses its own children before it leaves its container, while
// the frame called number stays where it is. If 1 holds 2 and 2 holds 3, a call for 1 takes 3 out
// of 2, then 2 out of 1. Nothing is released.
void SynthEditor_c::hideSubFrameTree(int number, int count) {
    CModulFramePl* container = getSubFrame(number);
    if (!container) return;
    count = std::min(count, kSubFrames);
    for (int j = 1; j < count; ++j) {
        CModulFramePl* sub = subFrames_[std::size_t(j)];
        if (!isChildOf(sub, container)) continue;
        hideSubFrameTree(j, count);
        container->removeView(sub, false);
    }
}

// Separates the nested pairs first and clears the main container last. The frames stay in the
// table, unreleased, so they can be added again.
void SynthEditor_c::detachSubFrames(int count) {
    count = std::min(count, kSubFrames);
    for (int i = 1; i < count; ++i) {
        for (int j = 1; j < count; ++j) {
            CModulFramePl* outer = subFrames_[std::size_t(i)];
            CModulFramePl* inner = subFrames_[std::size_t(j)];
            if (!isChildOf(inner, outer)) continue;
            hideSubFrameTree(j, count);
            outer->removeView(inner, false);
        }
    }
    if (!mainContainer_) return;
    for (int i = 1; i < count; ++i) {
        CModulFramePl* sub = subFrames_[std::size_t(i)];
        if (isChildOf(sub, mainContainer_)) mainContainer_->removeView(sub, false);
    }
}

void SynthEditor_c::removeView(CModulFramePl*& view) {
    if (!view) return;
    view->removeAll(true);
    auto* parent = dynamic_cast<VSTGUI::CViewContainer*>(view->getParentView());
    // A parent that removes the view drops the reference too. Without a parent, or when the
    // removal fails, it is dropped here; doing both would release it twice.
    if (!(parent && parent->removeView(view, true))) view->forget();
    view = nullptr;
}

// ---------------------------------------------------------------- pages

void SynthEditor_c::selectPage(CModulFramePl* container, const int* pages, int value, bool& changed) {
    if (!container || !pages || pages[0] <= 0) return;
    int n = 0;
    while (n < PageRule::kPages && pages[n] > 0) ++n;
    // The list ends at the first entry of 0 or less, and the guard above makes n at least 1, so
    // the clamp range is valid. With pages 4, 5, -1 and value 7, n is 2, the index 1 and the page
    // 5.
    const int index = std::clamp(value, 0, n - 1);
    CModulFramePl* chosen = getSubFrame(pages[index]);
    if (!chosen) return;
    const bool wasChild = container->isChild(chosen);
    if (wasChild) {
        // Taken out only to be added again below, which doesn't count as a change; otherwise the
        // passes in applyPageRules would run on to their bound.
        container->removeView(chosen, false);
    } else {
        for (int k = 0; k < n; ++k) {
            CModulFramePl* listed = getSubFrame(pages[k]);
            // A missing page met before the shown one ends the call with the container untouched.
            if (!listed) return;
            if (container->isChild(listed)) {
                container->removeView(listed, false);
                changed = true;
                break;
            }
        }
    }
    // A container outside the frame gets no page. If it was showing the chosen one, it has just
    // lost it, and that counts as a change; a later call adds the page once the container is
    // attached.
    if (frame && container->isDescendantOf(frame)) {
        container->addView(chosen);
        if (!wasChild) changed = true;
        requestFullRefresh();
        chosen->setDirty();
    } else if (wasChild) {
        changed = true;
    }
}

void SynthEditor_c::selectView(VSTGUI::CViewContainer* container, VSTGUI::CView* const* views, int index) {
    if (!container || !views || !views[0]) return;
    int n = 0;
    while (views[n]) ++n;
    VSTGUI::CView* chosen = views[std::clamp(index, 0, n - 1)];
    if (container->isChild(chosen)) return;
    for (int k = 0; k < n; ++k)
        if (container->isChild(views[k])) container->removeView(views[k], false);
    container->addView(chosen);
    requestFullRefresh();
    chosen->setDirty();
}

void SynthEditor_c::switchPage(int containerNumber, int pageNumber) {
    CModulFramePl* container = getSubFrame(containerNumber);
    CModulFramePl* page = getSubFrame(pageNumber);
    if (!container || !page) return;
    if (container->isChild(page)) container->removeView(page, false);
    if (frame && container->isDescendantOf(frame)) {
        container->addView(page);
        page->setDirty();
    }
}

// ---------------------------------------------------------------- page rules

void SynthEditor_c::addPageRule(int parameter, int container, const int (&pages)[PageRule::kPages]) {
    if (pageRuleCount_ >= kMaxPageRules) return;
    PageRule& rule = pageRules_.emplace_back();
    // applyPageRules finds the end of the rules from this count, so it must grow together with the
    // list.
    ++pageRuleCount_;
    rule.parameter = parameter;
    rule.container = container;
    std::copy(std::begin(pages), std::end(pages), rule.pages);
}

void SynthEditor_c::addPageRule(int parameter, int container, std::initializer_list<int> pages) {
    int list[PageRule::kPages];
    // The -1 padding ends a short list for selectPage: 4, 5 is stored as 4, 5, -1 and so on.
    // Entries past kPages are cut off.
    std::fill(std::begin(list), std::end(list), -1);
    std::copy_n(pages.begin(), std::min<std::size_t>(pages.size(), PageRule::kPages), list);
    addPageRule(parameter, container, list);
}

void SynthEditor_c::applyPageRules(int parameter) {
    if (!plugin_ || !open_.load()) return;
    // This end is fixed once for all passes, so nothing called from them may add a rule.
    const auto inUse = pageRules_.begin() + pageRuleCount_;
    const bool named = parameter == -1 || std::any_of(pageRules_.begin(), inUse, [parameter](const PageRule& rule) {
                           return rule.parameter == parameter;
                       });
    if (named) {
        // Every rule in every pass, so that pages nested in pages follow
        // their outer page; rules whose pages overlap could alternate
        // forever, hence the bound.
        for (int pass = 0; pass < kMaxPageRulePasses; ++pass) {
            bool changed = false;
            // Suppose the rule for container 3 stands before the one that puts page 3 in place.
            // Pass one can't fill 3, which is still off the frame, but then adds 3 itself; pass
            // two fills it; pass three changes nothing and ends the loop.
            for (auto rule = pageRules_.begin(); rule != inUse; ++rule) {
                if (rule->parameter <= 0) continue;
                bool ruleChanged = false;
                selectPage(getSubFrame(rule->container), rule->pages, plugin_->parameterIntValue(rule->parameter),
                           ruleChanged);
                changed = changed || ruleChanged;
            }
            if (!changed) break;
            onPagesChanged();
        }
    }
    // A host that needs whole redraws gets one after a page evaluation, but
    // never one asked for by the whole redraw itself.
    if (plugin_->hostKind() == kHostFruity && !inFullRefresh_) refreshAll_.store(true);
}
