#!/usr/bin/env python3
"""A sample hot-search service on loopback, for the demo and the end-to-end tests.

Serves a ranking page at /top/summary?cate=realtimehot, marked up like the real one (a
table of rows: rank cell, a cell with the topic link /weibo?q=...&Refer=top and its heat,
a pinned first row; UTF-8 with a meta charset), and one page per topic at
/weibo?q=<keyword>&Refer=... holding its lead paragraph. The topics are invented.

Usage: sample_service.py [--port N] [--log FILE] [--topics FILE] [--ranking FILE]
                         [--delay SECONDS]
Prints "port N" on its first line of standard output once it listens on 127.0.0.1.
--topics names a JSON file [[title, lead], ...] that replaces the built-in topics.
--ranking names a file whose bytes are served as the ranking page instead.
--log appends one line per request: "<monotonic seconds> <path>".
"""
import argparse
import html
import json
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TOPICS = [
    ("小区花园里的向日葵开了", "不少居民清晨下楼散步，发现小区花园里的一片向日葵全部开放，金黄一片，引来孩子们拍照留念。"),
    ("秋天的第一杯热可可", "气温下降，街角咖啡馆推出的热可可成了最受欢迎的饮品，店员说一上午就卖出了两百杯。"),
    ("图书馆延长开放时间", "市图书馆宣布周末延长开放到晚上十点，自习区的座位预约在一小时内全部约满。"),
    ("流浪猫学会了坐电梯", "一只常在写字楼附近出没的橘猫，最近被发现每天准时坐电梯去顶楼晒太阳。"),
    ("早餐店老板的手写菜单", "一家开了十年的早餐店坚持每天手写菜单，字迹工整，被顾客称为最有温度的菜单。"),
    ("城市骑行绿道全线贯通", "沿河修建的骑行绿道全线贯通，全长二十公里，周末已有不少骑友结伴体验。"),
    ("雨后彩虹挂满天空", "傍晚一场阵雨过后，城市上空出现双彩虹，很多人停下脚步抬头观看。"),
    ("社区食堂推出新菜", "社区食堂本周推出番茄炖牛腩等五道新菜，老人们排队品尝，纷纷点赞。"),
    ("中学生自制天文望远镜", "几名中学生利用课余时间自制了一台天文望远镜，成功拍到了月球环形山。"),
    ("周末市集人气火爆", "公园里的周末市集汇集了手工艺品和特色小吃，摊主们说这是今年人最多的一次。"),
    ("地铁站里的钢琴声", "地铁换乘大厅放了一架公共钢琴，路过的乘客轮流弹奏，让通勤路上多了几分轻松。"),
    ("老街完成翻新重新开放", "经过半年整修，老街的青石板路和木质门窗焕然一新，今天起重新向游客开放。"),
    ("奶奶的手织围巾走红", "一位奶奶给全家织了十条不同花色的围巾，照片发到网上后收获了大量点赞。"),
    ("夜空中的流星雨", "昨晚天气晴朗，郊外的观星爱好者记录到了每小时数十颗的流星。"),
    ("校园里的银杏大道", "校园银杏大道进入最美观赏期，落叶铺成金色地毯，吸引了不少毕业生回校拍照。"),
    ("面包店的爱心冰箱", "一家面包店在门口放了一台爱心冰箱，每晚把当天的面包免费分享给需要的人。"),
    ("小朋友的种菜日记", "一名小学生用图画记录了阳台种菜的全过程，从发芽到收获一共画了六十页。"),
    ("公交线路新增夜班车", "为方便夜间出行，城市新增三条夜班公交线路，运营到凌晨一点。"),
    ("湖边的白天鹅回来了", "每年冬天都会来湖边过冬的白天鹅今年如期而至，观鸟的市民提醒大家文明观赏。"),
    ("手工风筝比赛举行", "一年一度的手工风筝比赛在广场举行，参赛风筝造型各异，最大的一只长达十米。"),
]

PAGE_HEAD = """<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>实时热搜榜</title>
</head>
<body>
<div class="data" id="pl_top_realtimehot">
<table>
<thead>
<tr class="thead_tr"><th class="th-01">序号</th><th class="th-02">关键词</th><th class="th-03"></th></tr>
</thead>
<tbody>
"""

PAGE_TAIL = """</tbody>
</table>
</div>
</body>
</html>
"""


def topic_keyword(title):
    return "#" + title + "#"


def ranking_page(topics):
    rows = []
    for index, (title, _) in enumerate(topics):
        link = "/weibo?q=" + urllib.parse.quote(topic_keyword(title), safe="") + "&Refer=top"
        if index == 0:
            rank = '<td class="td-01"><i class="icon-top"></i></td>'
            tail = '<td class="td-03"><i class="icon-txt icon-txt-top">置顶</i></td>'
            heat = ""
        else:
            rank = '<td class="td-01 ranktop">%d</td>' % index
            tail = '<td class="td-03"></td>'
            heat = " <span>%d</span>" % (2000000 - index * 61237)
        rows.append('<tr class="">\n%s\n<td class="td-02">\n<a href="%s" target="_blank">%s</a>%s\n</td>\n%s\n</tr>\n'
                    % (rank, link, html.escape(title), heat, tail))
    return (PAGE_HEAD + "".join(rows) + PAGE_TAIL).encode("utf-8")


def topic_page(title, lead):
    """A topic page; without a lead it has no lead paragraph at all."""
    paragraph = "<p><strong>导语：</strong>%s</p>" % lead if lead else "<p>暂无导语</p>"
    return ("""<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>%s</title></head>
<body>
<div class="card-topic-lead s-pg16">
%s
</div>
</body>
</html>
""" % (html.escape(title), paragraph)).encode("utf-8")


def make_handler(topics, log_file, delay, ranking):
    lock = threading.Lock()
    leads = {topic_keyword(t): (t, lead) for t, lead in topics}

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):  # keep standard error quiet
            pass

        def do_GET(self):
            if log_file:
                with lock, open(log_file, "a", encoding="utf-8") as log:
                    log.write("%.6f %s\n" % (time.monotonic(), self.path))
            if delay:
                time.sleep(delay)
            parsed = urllib.parse.urlsplit(self.path)
            query = urllib.parse.parse_qs(parsed.query)
            if parsed.path == "/top/summary" and query.get("cate") == ["realtimehot"]:
                self.reply(200, ranking if ranking is not None else ranking_page(topics))
            elif parsed.path == "/weibo" and "q" in query and query["q"][0] in leads:
                self.reply(200, topic_page(*leads[query["q"][0]]))
            else:
                self.reply(404, "<html><body>没有找到</body></html>".encode("utf-8"))

        def reply(self, code, body):
            self.send_response(code)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log")
    parser.add_argument("--topics")
    parser.add_argument("--ranking")
    parser.add_argument("--delay", type=float, default=0.0)
    args = parser.parse_args()
    topics = TOPICS
    if args.topics:
        with open(args.topics, encoding="utf-8") as f:
            topics = [tuple(t) for t in json.load(f)]
    ranking = None
    if args.ranking:
        with open(args.ranking, "rb") as f:
            ranking = f.read()
    handler = make_handler(topics, args.log, args.delay, ranking)
    server = ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    server.daemon_threads = True
    print("port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
