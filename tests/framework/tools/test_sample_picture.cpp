// A picture of samples rewritten on one thread while another copies it:
// every copy accepted is one whole picture.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/tools/SamplePicture.h"

namespace {

// The writer publishes pictures whose every sample is the picture's number;
// a copy accepted with two numbers in it was half old, half new.
TEST(SamplePictureThreadTest, ACopyIsNeverHalfOldHalfNew) {
    SamplePicture picture;
    std::vector<float> ones(SamplePicture::kSamples, 1.0f);
    picture.publish(ones.data(), SamplePicture::kSamples);
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        std::vector<float> samples(SamplePicture::kSamples);
        for (int n = 2; n < 20000; ++n) {
            std::fill(samples.begin(), samples.end(), static_cast<float>(n));
            picture.publish(samples.data(), SamplePicture::kSamples);
        }
        writing.store(false);
    });
    std::vector<float> copy(SamplePicture::kSamples);
    int accepted = 0, torn = 0;
    float last = 0.0f;
    bool forward = true;
    while (writing.load()) {
        if (!picture.copyTo(copy.data(), SamplePicture::kSamples)) continue;
        ++accepted;
        for (const float x : copy) torn += x != copy[0] ? 1 : 0;
        forward = forward && copy[0] >= last;
        last = copy[0];
    }
    writer.join();
    ASSERT_TRUE(picture.copyTo(copy.data(), SamplePicture::kSamples));
    EXPECT_EQ(copy.back(), 19999.0f);
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_TRUE(forward);
}

TEST(SamplePictureTest, ShortRowsReadZeroBeyondTheirEnd) {
    SamplePicture picture;
    const float samples[3] = {0.5f, -0.5f, 0.25f};
    picture.publish(samples, 3);
    std::vector<float> copy(5, 9.0f);
    ASSERT_TRUE(picture.copyTo(copy.data(), 5));
    EXPECT_EQ(copy, (std::vector<float>{0.5f, -0.5f, 0.25f, 0.0f, 0.0f}));
}

}  // namespace
