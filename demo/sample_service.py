#!/usr/bin/env python3
"""A sample hot-search service on loopback, for the demo and the end-to-end tests.

It behaves as the hot-search service does today. Two sites listen on 127.0.0.1: the
service and its visitor system.

- The service answers a request without a visitor pass it handed out itself (the cookie
  SUB) with a redirect to the visitor system. With one it serves the ranking page at
  /top/summary?cate=realtimehot (UTF-8 with a meta charset; a pinned first row linked
  /weibo?q=...&Refer=new_time, ranked rows /weibo?q=...&t=31&band_rank=N&Refer=top with
  their heat, an advert row linked javascript:void(0), one keyword written without "#"
  marks) and one page per topic at /weibo?q=<keyword>&... holding its lead paragraph
  (one built-in topic has none).
- The visitor system serves its page (titled "Sina Visitor System", scripts only) at
  /visitor/visitor and hands out passes at POST /visitor/genvisitor2: SUB and SUBP in
  Set-Cookie lines and a JSONP body, or with --refuse-passes the refusal and no cookie.
  It also serves the older two steps: POST /visitor/genvisitor gives a visitor id (JSONP
  gen_callback), GET /visitor/visitor?a=incarnate&t=<id>&... the pass for it (JSONP
  cross_domain, with Set-Cookie lines). A pass is good only with the service instance that
  handed it out.
  The pass switches change that: --pass-in-body leaves SUB and SUBP out of Set-Cookie, so
  the pass is only in the JSONP bodies; --older-flow-only has genvisitor2 refuse, so only
  the two older steps give a pass; --require-cookie SUB refuses every pass and takes only
  the cookie SUB=<SUB>, as when a user must copy one from a browser.

With --plain there is only the service, as it was before the visitor system: no redirect,
no cookie, every ranked link /weibo?q=...&Refer=top. The topics are invented.

The service's port also serves the two second sources, which need no pass:
- the site's JSON ranking at /ajax/side/hotSearch, answered only with "Referer:" the
  service's own address followed by "/" (403 without it): the first topic pinned as
  data.hotgov, the others in data.realtime out of order with their realpos, an advert, some
  heats as texts, word_scheme only for topics written with "#" marks;
- each topic's detail page at /topic/detail?q=<title>, its lead in the last <dd> of the
  second <dl> of #pl_topicband after a host row, "暂无" for a topic without one (the built-in
  topic without a lead paragraph has its lead here).
--json-ranking-only: no visitor pass is ever good, so the ranking page and the topic pages
always answer with the visitor system (with --plain: a page without topics), and the
visitor system refuses every pass; only the JSON ranking lists the topics.
--detail-leads-only: the topic pages hold no lead paragraph; the leads are only on the
detail pages.

Usage: sample_service.py [--plain] [--port N] [--visitor-port N] [--log FILE]
                         [--topics FILE] [--ranking FILE] [--delay SECONDS]
                         [--refuse-passes] [--pass-in-body] [--older-flow-only]
                         [--require-cookie SUB] [--json-ranking-only] [--detail-leads-only]
Prints "port N" (the service) on its first line of standard output once it listens, and,
unless --plain, "visitor_port N" (the visitor system) on the second.
--topics names a JSON file [[title, lead], ...] that replaces the built-in topics.
--ranking names a file whose bytes are served as the ranking page instead.
--log appends one line per request: "<monotonic seconds> <site> <method> <SUB or -> <path>",
site "service" or "visitor".
"""
import argparse
import html
import json
import secrets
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

# Today's service: the built-in topic at this index has no lead paragraph, and the ranked
# topic at this rank is written without "#" marks, as the service writes some of its topics.
TOPIC_WITHOUT_LEAD = 7
RANK_WITHOUT_HASH = 4
# The advert row comes after this rank.
ADVERT_AFTER_RANK = 3
ADVERT_TITLE = "夏日冰饮买一送一"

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

VISITOR_PAGE = """<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Sina Visitor System</title>
<script type="text/javascript">
var visitor_origin = location.protocol + "//" + location.host;
function visitor_gray_callback(answer) { /* sets the cookies, then returns to the page */ }
</script>
</head>
<body>
<script type="text/javascript">
/* asks /visitor/genvisitor2 for a pass and goes back to the page it came from */
</script>
</body>
</html>
""".encode("utf-8")


def quoted(keyword):
    return urllib.parse.quote(keyword, safe="")


def plain_keyword(title):
    return "#" + title + "#"


def ranking_page(topics):
    """The ranking page as the service wrote it before the visitor system."""
    rows = []
    for index, (title, _) in enumerate(topics):
        link = "/weibo?q=" + quoted(plain_keyword(title)) + "&Refer=top"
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


def today_keyword(index, title):
    return title if index == RANK_WITHOUT_HASH else "#" + title + "#"


def today_ranking_page(topics):
    """The ranking page as the service writes it today."""
    rows = []
    for index, (title, _) in enumerate(topics):
        keyword = quoted(today_keyword(index, title))
        if index == 0:
            rank = '<td class="td-01"><i class="icon-top"></i></td>'
            link = "/weibo?q=%s&Refer=new_time" % keyword
            heat = ""
            tail = '<td class="td-03"><i class="icon-txt icon-txt-top">置顶</i></td>'
        else:
            rank = '<td class="td-01 ranktop">%d</td>' % index
            link = "/weibo?q=%s&t=31&band_rank=%d&Refer=top" % (keyword, index)
            heat = "<span>%d</span>" % (2000000 - index * 61237)
            tail = '<td class="td-03"><i class="icon-txt icon-txt-hot">热</i></td>' if index < 4 else '<td class="td-03"></td>'
        rows.append('<tr class="">\n%s\n<td class="td-02">\n<a href="%s" target="_blank">%s</a>%s\n</td>\n%s\n</tr>\n'
                    % (rank, link, html.escape(title), heat, tail))
        if index == ADVERT_AFTER_RANK:
            advert = "/weibo?q=%s&t=31&band_rank=%d&Refer=top" % (quoted("#" + ADVERT_TITLE + "#"), index + 1)
            rows.append('<tr class="">\n<td class="td-01 ranktop ranktop-pos">&bull;</td>\n<td class="td-02">\n'
                        '<a href="javascript:void(0);" href_to="%s" target="_blank" suda-data="key=tblog_search_list">%s</a>\n'
                        '</td>\n<td class="td-03"><i class="icon-txt icon-txt-recommend">荐</i></td>\n</tr>\n'
                        % (advert, html.escape(ADVERT_TITLE)))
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


# ---- The second sources: the site's JSON ranking and the topics' detail pages -------------

SIDE_RANKING_PATH = "/ajax/side/hotSearch"
DETAIL_PATH = "/topic/detail"


def side_ranking(leads):
    """The site's JSON ranking of the topics (keyword -> (title, lead), in ranking order)."""
    entries = list(leads.items())
    if not entries:
        return json.dumps({"ok": 1, "data": {"realtime": []}}).encode("utf-8")

    def entry(keyword, title, position):
        item = {"word": keyword.strip("#"), "note": title, "realpos": position,
                "rank": position - 1, "num": 2000000 - position * 61237,
                "label_name": "热" if position < 4 else "", "is_ad": 0}
        if keyword.startswith("#"):
            item["word_scheme"] = keyword
        if position % 3 == 0:
            item["num"] = str(item["num"])  # the service writes some heats as texts
        return item

    pinned_keyword, (pinned_title, _) = entries[0]
    pinned = {"word": pinned_keyword if pinned_keyword.startswith("#") else "#" + pinned_keyword + "#",
              "note": pinned_title, "icon_desc": "置顶", "is_gov": 1}
    realtime = [entry(k, t, i) for i, (k, (t, _)) in enumerate(entries[1:], start=1)]
    # Listed out of order: the realpos says where each belongs.
    realtime = realtime[1::2] + realtime[0::2]
    realtime.insert(1, {"word": ADVERT_TITLE, "note": ADVERT_TITLE, "realpos": ADVERT_AFTER_RANK + 1,
                        "is_ad": 1, "label_name": "荐", "icon_desc": "荐", "num": 1})
    answer = {"ok": 1, "data": {"hotgov": pinned, "hotgovs": [pinned], "realtime": realtime}}
    return json.dumps(answer, ensure_ascii=False).encode("utf-8")


def detail_page(title, lead):
    """A topic's detail page; "暂无" where the topic has no lead."""
    return ("""<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>%s</title></head>
<body>
<div class="m-main" id="pl_topicband">
<dl class="m-box"><dt>分类：</dt><dd>生活</dd></dl>
<dl class="m-box">
<dt>导语：</dt>
<dd class="host-row">主持人：<a href="/u/1">本地生活</a></dd>
<dd>%s</dd>
</dl>
<div class="g-list-a data"><ul><li><strong>1.2亿</strong><span>阅读</span></li></ul></div>
</div>
</body>
</html>
""" % (html.escape(title), html.escape(lead) if lead else "暂无")).encode("utf-8")


def add_second_source_arguments(parser):
    parser.add_argument("--json-ranking-only", action="store_true")
    parser.add_argument("--detail-leads-only", action="store_true")


def configure_second_sources(sites, args):
    """The second sources' state on `sites`, from the arguments and the topics it holds."""
    sites.side_ranking = side_ranking(sites.leads)
    # The detail pages keep every built-in lead, the one missing from its topic page too.
    full = {} if args.topics else dict(TOPICS)
    sites.detail_leads = {title: full.get(title, lead) or lead for title, lead in sites.leads.values()}
    sites.json_ranking_only = args.json_ranking_only
    if args.json_ranking_only:
        sites.refuse_passes = True
    if args.detail_leads_only:
        sites.leads = {keyword: (title, "") for keyword, (title, _) in sites.leads.items()}


def second_source_get(handler, sites):
    """Answers a GET of the service's port that a second source takes; False for any other."""
    parsed = urllib.parse.urlsplit(handler.path)
    if parsed.path == SIDE_RANKING_PATH:
        if handler.headers.get("Referer") == "http://%s/" % handler.headers.get("Host", ""):
            handler.reply(200, sites.side_ranking, content_type="application/json;charset=utf-8")
        else:
            handler.reply(403, b'{"ok":-1,"msg":"forbidden"}', content_type="application/json")
        return True
    if parsed.path == DETAIL_PATH:
        query = urllib.parse.parse_qs(parsed.query)
        title = query.get("q", [""])[0]
        if title in sites.detail_leads:
            handler.reply(200, detail_page(title, sites.detail_leads[title]))
        else:
            handler.reply(404, "<html><body>没有找到</body></html>".encode("utf-8"))
        return True
    if sites.json_ranking_only:
        if sites.plain:
            handler.reply(200, (PAGE_HEAD + PAGE_TAIL).encode("utf-8"))
        else:
            handler.to_visitor_system()
        return True
    return False


class Sites:
    """What both sites share: the topics, the passes handed out, the request log."""

    def __init__(self, topics, plain, log_file, delay, ranking, refuse_passes):
        self.plain = plain
        self.log_file = log_file
        self.delay = delay
        self.refuse_passes = refuse_passes
        self.lock = threading.Lock()
        self.instance = secrets.token_hex(6)
        self.passes = set()
        self.visitor_ids = set()
        self.pass_in_body = False
        self.older_flow_only = False
        self.required_cookie = None
        self.visitor_port = 0
        if plain:
            self.ranking = ranking if ranking is not None else ranking_page(topics)
            self.leads = {plain_keyword(t): (t, lead) for t, lead in topics}
        else:
            self.ranking = ranking if ranking is not None else today_ranking_page(topics)
            self.leads = {today_keyword(i, t): (t, lead) for i, (t, lead) in enumerate(topics)}

    def log(self, site, method, sub, path):
        if not self.log_file:
            return
        with self.lock, open(self.log_file, "a", encoding="utf-8") as log:
            log.write("%.6f %s %s %s %s\n" % (time.monotonic(), site, method, sub or "-", path))

    def new_pass(self):
        with self.lock:
            sub = "_2A25%s%s" % (self.instance, secrets.token_hex(16))
            self.passes.add(sub)
        return sub, "0033WrSXqPxfM72-Ws9jqgMF55529P9D9W" + secrets.token_hex(12)

    def accepts(self, sub):
        if self.required_cookie is not None:
            return sub == self.required_cookie
        with self.lock:
            return sub in self.passes

    def new_visitor_id(self):
        with self.lock:
            tid = secrets.token_urlsafe(24) + "/+="
            self.visitor_ids.add(tid)
        return tid

    def knows_visitor_id(self, tid):
        with self.lock:
            return tid in self.visitor_ids


def cookie_value(header, name):
    for item in (header or "").split(";"):
        key, _, value = item.strip().partition("=")
        if key == name:
            return value
    return None


def make_handler(sites, site):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):  # keep standard error quiet
            pass

        def do_GET(self):
            sub = cookie_value(self.headers.get("Cookie"), "SUB")
            sites.log(site, "GET", sub, self.path)
            if sites.delay:
                time.sleep(sites.delay)
            if site == "visitor":
                self.visitor_get()
            elif second_source_get(self, sites):
                pass
            elif sites.plain or (sub is not None and sites.accepts(sub)):
                self.service_get()
            else:
                self.to_visitor_system()

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            self.rfile.read(length)
            sites.log(site, "POST", cookie_value(self.headers.get("Cookie"), "SUB"), self.path)
            path = urllib.parse.urlsplit(self.path).path
            if site == "visitor" and path == "/visitor/genvisitor2":
                self.hand_out_pass()
            elif site == "visitor" and path == "/visitor/genvisitor":
                self.hand_out_visitor_id()
            else:
                self.reply(404, "<html><body>没有找到</body></html>".encode("utf-8"))

        def service_get(self):
            parsed = urllib.parse.urlsplit(self.path)
            query = urllib.parse.parse_qs(parsed.query)
            if parsed.path == "/top/summary" and query.get("cate") == ["realtimehot"]:
                self.reply(200, sites.ranking)
            elif parsed.path == "/weibo" and "q" in query and query["q"][0] in sites.leads:
                self.reply(200, topic_page(*sites.leads[query["q"][0]]))
            else:
                self.reply(404, "<html><body>没有找到</body></html>".encode("utf-8"))

        def to_visitor_system(self):
            page = "http://%s%s" % (self.headers.get("Host", "127.0.0.1"), self.path)
            location = ("http://127.0.0.1:%d/visitor/visitor?entry=miniblog&a=enter&url=%s"
                        "&domain=.weibo.com&sudaref=&ua=php-sso_sdk_client-0.6.29&_rand=%.4f"
                        % (sites.visitor_port, quoted(page), time.time()))
            self.reply(302, b"", [("Location", location)])

        def visitor_get(self):
            parsed = urllib.parse.urlsplit(self.path)
            query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
            if parsed.path == "/visitor/visitor" and query.get("a") == ["incarnate"]:
                self.incarnate(query)
            elif parsed.path == "/visitor/visitor":
                self.reply(200, VISITOR_PAGE)
            else:
                self.reply(404, b"")

        def hand_out_pass(self):
            if sites.refuse_passes or refuses_genvisitor2(sites):
                body = b'window.visitor_gray_callback && visitor_gray_callback({"retcode":50111299,"msg":"fail","data":[]});'
                self.reply(200, body, content_type="application/javascript")
                return
            sub, subp = sites.new_pass()
            answer = {"retcode": 20000000, "msg": "succ", "data": {"sub": sub, "subp": subp}}
            body = ("window.visitor_gray_callback && visitor_gray_callback(%s);" % json.dumps(answer)).encode("utf-8")
            self.reply(200, body, pass_cookie_lines(sites, sub, subp), "application/javascript")

        def hand_out_visitor_id(self):
            self.reply(200, visitor_id_answer(sites), content_type="application/javascript")

        def incarnate(self, query):
            body, cookies = incarnate_answer(sites, query)
            self.reply(200, body, cookies, "application/javascript")

        def reply(self, code, body, headers=(), content_type="text/html; charset=utf-8"):
            self.send_response(code)
            self.send_header("Content-Type", content_type)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


# ---- The pass switches -----------------------------------------------------------------

def refuses_genvisitor2(sites):
    return sites.older_flow_only or sites.required_cookie is not None


def refuses_older_flow(sites):
    return sites.refuse_passes or sites.required_cookie is not None


def pass_cookie_lines(sites, sub, subp):
    """The Set-Cookie lines of an answer that hands out a pass; with --pass-in-body only the
    visitor system's own cookies, so the pass is in the body alone."""
    expires = "Thu, 30-Dec-2027 08:00:00 GMT"
    own = [("Set-Cookie", "SRT=D.%s; expires=%s; path=/; domain=passport.weibo.com; httponly" % (secrets.token_hex(8), expires)),
           ("Set-Cookie", "SRF=%d; expires=%s; path=/; domain=passport.weibo.com" % (int(time.time()), expires))]
    if sites.pass_in_body:
        return own
    return [("Set-Cookie", "SUB=%s; expires=%s; path=/; domain=.weibo.com; secure; httponly" % (sub, expires)),
            ("Set-Cookie", "SUBP=%s; expires=%s; path=/; domain=.weibo.com; secure" % (subp, expires))] + own


def visitor_id_answer(sites):
    """POST /visitor/genvisitor: a new visitor id, or the refusal."""
    if refuses_older_flow(sites):
        return b'gen_callback({"retcode":50111299,"msg":"fail","data":[]});'
    answer = {"retcode": 20000000, "msg": "succ",
              "data": {"tid": sites.new_visitor_id(), "new_tid": True, "confidence": 95}}
    return ("gen_callback(%s);" % json.dumps(answer)).encode("utf-8")


def incarnate_answer(sites, query):
    """GET /visitor/visitor?a=incarnate: the pass for a visitor id this instance gave, asked
    for as the older page asks (w=3 for a new id, c=095, cb=cross_domain)."""
    tid = query.get("t", [""])[0]
    well_formed = (query.get("w") == ["3"] and query.get("c") == ["095"] and query.get("gc") == [""]
                   and query.get("cb") == ["cross_domain"] and query.get("from") == ["weibo"]
                   and "_rand" in query)
    if refuses_older_flow(sites) or not well_formed or not sites.knows_visitor_id(tid):
        return b'cross_domain({"retcode":50111299,"msg":"fail","data":[]});', []
    sub, subp = sites.new_pass()
    answer = {"retcode": 20000000, "msg": "succ", "data": {"sub": sub, "subp": subp}}
    return ("cross_domain(%s);" % json.dumps(answer)).encode("utf-8"), pass_cookie_lines(sites, sub, subp)


def add_pass_switches(parser):
    group = parser.add_argument_group("visitor pass")
    group.add_argument("--pass-in-body", action="store_true",
                       help="hand out passes in the JSONP bodies only, without SUB/SUBP cookies")
    group.add_argument("--older-flow-only", action="store_true",
                       help="genvisitor2 refuses; genvisitor + incarnate give the pass")
    group.add_argument("--require-cookie", metavar="SUB",
                       help="refuse every pass; take only the cookie SUB=<SUB>")


def apply_pass_switches(sites, args):
    sites.pass_in_body = args.pass_in_body
    sites.older_flow_only = args.older_flow_only
    sites.required_cookie = args.require_cookie


def serve(port, handler):
    server = ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.daemon_threads = True
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--visitor-port", type=int, default=0)
    parser.add_argument("--log")
    parser.add_argument("--topics")
    parser.add_argument("--ranking")
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--refuse-passes", action="store_true")
    add_second_source_arguments(parser)
    add_pass_switches(parser)
    args = parser.parse_args()
    topics = TOPICS if args.plain else [(t, "" if i == TOPIC_WITHOUT_LEAD else lead)
                                        for i, (t, lead) in enumerate(TOPICS)]
    if args.topics:
        with open(args.topics, encoding="utf-8") as f:
            topics = [tuple(t) for t in json.load(f)]
    ranking = None
    if args.ranking:
        with open(args.ranking, "rb") as f:
            ranking = f.read()
    sites = Sites(topics, args.plain, args.log, args.delay, ranking, args.refuse_passes)
    configure_second_sources(sites, args)
    apply_pass_switches(sites, args)
    service = serve(args.port, make_handler(sites, "service"))
    servers = [service]
    ready = "port %d" % service.server_address[1]
    if not args.plain:
        visitor = serve(args.visitor_port, make_handler(sites, "visitor"))
        sites.visitor_port = visitor.server_address[1]
        servers.append(visitor)
        ready += "\nvisitor_port %d" % sites.visitor_port
    # One write, so a reader that stops after the first line still finds both.
    print(ready, flush=True)
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        servers[0].serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
