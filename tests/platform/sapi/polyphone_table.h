// Common polyphone words of news titles with their readings in tone-numbered pinyin: the
// table the Mandarin front end is held to, and on which its possible sources are scored.
#pragma once

namespace sorvane::platform::sapi::testing {

// Both pointers refer to string literals, which live as long as the program, so entries can be
// copied and kept freely.
struct PolyphoneWord {
    // Two Chinese characters in every entry, so a reading always splits into two syllables.
    const char* word;
    // One syllable per character, split by a single space and ending in its tone digit; 5 is the
    // neutral tone, as in "jue2 de5", and v stands for ü, as in "xiao4 lv4".
    const char* reading;
};

// The same character recurs with different readings, so a fixed reading per character cannot
// satisfy the table: 行 is hang2 in 银行 but xing2 in 行动. Tones are those of the single syllables,
// with no third-tone change: 勉强 stays "mian3 qiang3", not "mian2 qiang3". New entries need the
// same notation.
inline constexpr PolyphoneWord kPolyphoneWords[] = {
    {"银行", "yin2 hang2"},    {"行长", "hang2 zhang3"},  {"重新", "chong2 xin1"},
    {"音乐", "yin1 yue4"},     {"长城", "chang2 cheng2"}, {"还是", "hai2 shi4"},
    {"觉得", "jue2 de5"},      {"朝阳", "chao2 yang2"},   {"便宜", "pian2 yi5"},
    {"调查", "diao4 cha2"},    {"重庆", "chong2 qing4"},  {"重要", "zhong4 yao4"},
    {"长大", "zhang3 da4"},    {"成长", "cheng2 zhang3"}, {"发展", "fa1 zhan3"},
    {"头发", "tou2 fa5"},      {"睡觉", "shui4 jiao4"},   {"还款", "huan2 kuan3"},
    {"归还", "gui1 huan2"},    {"朝代", "chao2 dai4"},    {"朝鲜", "chao2 xian3"},
    {"调整", "tiao2 zheng3"},  {"空调", "kong1 tiao2"},   {"数据", "shu4 ju4"},
    {"快乐", "kuai4 le4"},     {"行业", "hang2 ye4"},     {"行动", "xing2 dong4"},
    {"出行", "chu1 xing2"},    {"着急", "zhao2 ji2"},     {"得到", "de2 dao4"},
    {"应该", "ying1 gai1"},    {"应对", "ying4 dui4"},    {"作为", "zuo4 wei2"},
    {"传记", "zhuan4 ji4"},    {"传统", "chuan2 tong3"},  {"处理", "chu3 li3"},
    {"处长", "chu4 zhang3"},   {"教育", "jiao4 yu4"},     {"参加", "can1 jia1"},
    {"人参", "ren2 shen1"},    {"差距", "cha1 ju4"},      {"出差", "chu1 chai1"},
    {"中奖", "zhong4 jiang3"}, {"中国", "zhong1 guo2"},   {"首都", "shou3 du1"},
    {"都市", "du1 shi4"},      {"和平", "he2 ping2"},     {"背景", "bei4 jing3"},
    {"率先", "shuai4 xian1"},  {"效率", "xiao4 lv4"},     {"供应", "gong1 ying4"},
    {"提供", "ti2 gong1"},     {"模式", "mo2 shi4"},      {"模样", "mu2 yang4"},
    {"降落", "jiang4 luo4"},   {"投降", "tou2 xiang2"},   {"更新", "geng1 xin1"},
    {"更加", "geng4 jia1"},    {"乐观", "le4 guan1"},     {"重量", "zhong4 liang4"},
    {"假期", "jia4 qi1"},      {"假设", "jia3 she4"},     {"强调", "qiang2 diao4"},
    {"勉强", "mian3 qiang3"},  {"测量", "ce4 liang2"},    {"数量", "shu4 liang4"},
    {"大学", "da4 xue2"},      {"大夫", "dai4 fu5"},      {"薄弱", "bo2 ruo4"},
    {"分量", "fen4 liang4"},
};

}  // namespace sorvane::platform::sapi::testing
