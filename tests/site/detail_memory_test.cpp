// What the detail page's reader holds while it reads: in proportion to the lead, never to the
// page. Every allocation of this program is counted (it has a binary of its own for that), and
// the reader's peak above what was held before it began is checked against a bound.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "site/service_request.h"
#include "site/topic_detail.h"
#include "tests/support/test_texts.h"

namespace {

constexpr std::size_t kHeader = alignof(std::max_align_t);
std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};

void* counted(std::size_t size) {
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::size_t now = held.fetch_add(size) + size;
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void released(void* pointer) noexcept {
    if (pointer == nullptr) return;
    char* block = static_cast<char*>(pointer) - kHeader;
    held.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    return counted(size);
}
void* operator new[](std::size_t size) {
    return counted(size);
}
void operator delete(void* pointer) noexcept {
    released(pointer);
}
void operator delete[](void* pointer) noexcept {
    released(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    released(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    released(pointer);
}

namespace sorvane {
namespace {

// The most the reader held above what was held when it began, reading `page`.
std::size_t peak_reading(const std::string& page, std::string& lead) {
    const std::size_t before = held.load();
    peak.store(before);
    lead = topic_detail_lead(page);
    return peak.load() - before;
}

struct MemoryCase {
    const char* why;
    std::string filler;  // placed in the band, before the lead's list
};

TEST(TopicDetailMemory, AHugeTagCostsNoMoreThanASmallOne) {
    const std::string head = "<html><body><div id=\"pl_topicband\"><dl><dd>分类</dd></dl>";
    const std::string tail =
        "<dl><dd>" + testing::gbk("一段导语") + "</dd></dl></div></body></html>";
    const std::size_t room = kPageLimit - head.size() - tail.size() - 16;
    std::string many_attributes = "<p";
    while (many_attributes.size() + 2 < room) many_attributes += " a";
    many_attributes += ">";
    std::string many_classes;
    while (many_classes.size() + 24 < room) many_classes += "<b class=x id=y>z</b>";
    const MemoryCase cases[] = {
        {"one tag with eight million attributes", many_attributes},
        {"one tag with a name of 16 MiB", "<p" + std::string(room, 'x') + ">"},
        {"half a million small tags with attributes", many_classes},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string page = head + c.filler + tail;
        ASSERT_LE(page.size(), kPageLimit);
        std::string lead;
        const std::size_t used = peak_reading(page, lead);
        EXPECT_EQ(lead, testing::gbk("一段导语"));
        std::printf("[ memory   ] %-45s %8zu bytes at the peak\n", c.why, used);
        EXPECT_LT(used, std::size_t{64} << 10);
    }
}

TEST(TopicDetailMemory, ALongLeadCostsAFewTimesItsOwnSize) {
    const std::string lead(std::size_t{4} << 20, 'w');
    const std::string page =
        "<div id=\"pl_topicband\"><dl><dd>x</dd></dl><dl><dd>" + lead + "</dd></dl></div>";
    std::string read;
    const std::size_t used = peak_reading(page, read);
    EXPECT_EQ(read, lead);
    EXPECT_LT(used, 6 * lead.size());
}

}  // namespace
}  // namespace sorvane
