// What a part needs of the plug-in that holds it: the part registry's
// announcement of a change to the other instances of its module slot, and
// the audio routes chosen by parameters. Parts never see more of the
// plug-in than this.
#pragma once

class Part_c;

class PartHost_i {
public:
    // Runs updateParameters(reason, layer, index) on every instance of the
    // part's module slot that plays in that layer (the part included).
    virtual void updateInstancesOfPart(int reason, int layer, Part_c* part, int index) = 0;
    // Hands the parameter-selected audio routes of one part for one row.
    virtual void routeAudio(Part_c* part, int row) = 0;
    // Non-zero while the host re-initialises a layer or fx part: a part
    // recomputes all of its values once per such pass (Part_c::recomputeAll).
    virtual unsigned recomputePass() const { return 0; }
    // While a program is applied: true when the part's row has been neither
    // read nor written since the part last recomputed it in such an apply,
    // so that its values are still the ones it worked from.
    virtual bool recomputedAsItStands(const Part_c&, int) const { return false; }
    // The part has recomputed all of the row's values; withoutWrites: it
    // wrote no parameter on the way.
    virtual void rowRecomputed(const Part_c&, int, bool) {}

protected:
    ~PartHost_i() = default;
};
