// The C boundary of our VST layer: nothing unwinds into a host, close ends
// the object, and opcodes reach the matching operations.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/os/ThreadRole.h"
#include "platform/vst/AudioEffect.h"

namespace {

using namespace vst;

// Throws different types, among them a plain int, so a boundary that caught only std::exception
// would not pass. The thread role is recorded before the throw, which lets the test read it
// although the call failed.
class ThrowingEffect : public AudioEffectX {
public:
    explicit ThrowingEffect(bool* destroyed) : AudioEffectX(nullptr, 1, 4), destroyed_(destroyed) {}
    ~ThrowingEffect() override { *destroyed_ = true; }

    void open() override { throw std::bad_alloc(); }
    void setSampleRate(float) override { throw std::runtime_error("rate"); }
    void processReplacing(float**, float**, VstInt32) override { throw std::bad_alloc(); }
    void process(float**, float**, VstInt32) override { throw 42; }
    float getParameter(VstInt32) override { throw std::logic_error("get"); }
    void setParameter(VstInt32, float) override { throw std::logic_error("set"); }
    VstInt32 processEvents(VstEvents*) override {
        roleSeen = os::currentThreadRole();
        throw std::bad_alloc();
    }
    bool getEffectName(char*) override {
        roleSeen = os::currentThreadRole();
        return true;
    }

    os::ThreadRole roleSeen = os::ThreadRole::Other;

private:
    // Points to a flag outside the object, so it can still be read once the object is gone.
    bool* destroyed_;
};

// Calls go through the function pointers of the AEffect record, as a host makes them. The effect
// is on the heap because effClose deletes it; after that call neither plugin nor e may be used.
TEST(VstGlueTest, ExceptionsNeverReachTheHost) {
    bool destroyed = false;
    auto* plugin = new ThrowingEffect(&destroyed);
    AEffect* e = plugin->getAeffect();
    float* channels[2] = {nullptr, nullptr};
    VstEvents events{};
    EXPECT_NO_THROW({
        EXPECT_EQ(e->dispatcher(e, effOpen, 0, 0, nullptr, 0), 0);
        e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        e->processReplacing(e, channels, channels, 16);
        e->process(e, channels, channels, 16);
        EXPECT_EQ(e->getParameter(e, 0), 0.0f);
        e->setParameter(e, 0, 0.5f);
        EXPECT_EQ(e->dispatcher(e, effProcessEvents, 0, 0, &events, 0), 0);
    });
    // Event processing runs under the audio role and the name query below under the user interface
    // role. Other, the field's starting value, would mean that no role was set.
    EXPECT_EQ(plugin->roleSeen, os::ThreadRole::Audio);
    char name[64];
    EXPECT_EQ(e->dispatcher(e, effGetEffectName, 0, 0, name, 0), 1);
    EXPECT_EQ(plugin->roleSeen, os::ThreadRole::UserInterface);
    EXPECT_EQ(os::currentThreadRole(), os::ThreadRole::Other);  // restored after the call
    EXPECT_FALSE(destroyed);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0);
    EXPECT_TRUE(destroyed);
}

TEST(VstGlueTest, RecordDefaultsAndForeignRecordsAreRefused) {
    bool destroyed = false;
    // This effect lives on the stack, so a close that got through would delete memory that did not
    // come from new.
    ThrowingEffect plugin(&destroyed);
    AEffect* e = plugin.getAeffect();
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->object, &plugin);
    EXPECT_TRUE(e->flags & effFlagsCanReplacing);
    EXPECT_EQ(e->dispatcher(e, effIdentify, 0, 0, nullptr, 0), fourCC("NvEf"));
    // The copy keeps the object pointer and all function pointers; only the magic differs, so the
    // refusal rests on that field alone.
    AEffect foreign = *e;
    foreign.magic = 0;
    EXPECT_EQ(AudioEffect::fromEffect(&foreign), nullptr);
    EXPECT_EQ(e->dispatcher(&foreign, effClose, 0, 0, nullptr, 0), 0);  // refused, object untouched
    EXPECT_FALSE(destroyed);
}

TEST(VstGlueTest, StringCopyStaysInsideItsBuffer) {
    char buffer[8];
    // Eight bytes hold seven letters and the terminator, so the copy ends at "g".
    vstStrncpy(buffer, "abcdefghijkl", sizeof(buffer));
    EXPECT_STREQ(buffer, "abcdefg");
    // A null source leaves an empty string, not the earlier text.
    vstStrncpy(buffer, nullptr, sizeof(buffer));
    EXPECT_STREQ(buffer, "");
}

}  // namespace
