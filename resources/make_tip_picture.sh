#!/usr/bin/env bash
# Draws the tip window's thank-you card, 700 x 851 pixels, and writes it as a baseline JPEG
# next to this script (tip_picture.jpg). Needs ImageMagick and the WenQuanYi Micro Hei font
# (fonts-wqy-microhei). The committed picture came from this script; rerun it after a change.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
out=${1:-$here/tip_picture.jpg}

[[ -r $font ]] || { echo "make_tip_picture: $font is missing (fonts-wqy-microhei)" >&2; exit 1; }

# The heart: two cubic curves from its bottom tip around each lobe, centred on x = 350.
heart='path "M 350,330 C 200,240 170,120 260,95 C 310,82 340,115 350,140 C 360,115 390,82 440,95 C 530,120 500,240 350,330 Z"'

convert -size 700x851 gradient:'#fff6ea-#fbd9d3' \
  -fill none -stroke '#d9826f' -strokewidth 6 -draw 'roundrectangle 24,24 676,827 36,36' \
  -stroke '#eab3a4' -strokewidth 2 -draw 'roundrectangle 40,40 660,811 26,26' \
  -stroke none -fill '#f3a59a' -draw 'translate 6,8 '"$heart" \
  -fill '#e0524a' -draw "$heart" \
  -fill '#ffffff' -draw 'ellipse 290,140 22,14 0,360' \
  -fill '#f1c27d' -draw 'circle 110,150 110,138' -draw 'circle 600,200 600,190' \
  -draw 'circle 130,420 130,412' -draw 'circle 585,455 585,445' \
  -draw 'circle 95,690 95,682' -draw 'circle 610,720 610,711' \
  -font "$font" -fill '#8c3b2e' -gravity north \
  -pointsize 76 -annotate +0+370 '谢谢支持' \
  -fill '#a65a48' -pointsize 34 -annotate +0+500 '感谢你使用 Sorvane' \
  -pointsize 28 -annotate +0+565 '你的每一份鼓励' \
  -annotate +0+612 '都是我们继续更新的动力' \
  -stroke '#d9826f' -strokewidth 3 -draw 'line 200,690 500,690' -stroke none \
  -fill '#b9796a' -pointsize 26 -annotate +0+720 'Sorvane · KELBRA v1.0' \
  -strip -interlace none -sampling-factor 2x2 -quality 90 "jpeg:$out"

echo "make_tip_picture: wrote $out"
