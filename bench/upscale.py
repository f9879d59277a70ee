"""Copies the PNG tree FROM to TO with every tenth picture (in name order)
upscaled FACTOR times (bicubic, as an editor's upscaler gives it: true
colour, the indexed ones too), its MipMap header text kept.
    python3 bench/upscale.py FROM TO [FACTOR]   (needs Pillow)"""
import os
import shutil
import sys

from PIL import Image, PngImagePlugin


def main():
    src, dst = sys.argv[1], sys.argv[2]
    factor = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    names = sorted(os.path.relpath(os.path.join(r, f), src) for r, _, fs in os.walk(src) for f in fs)
    for n, name in enumerate(names):
        to = os.path.join(dst, name)
        os.makedirs(os.path.dirname(to), exist_ok=True)
        if n % 10 or not name.lower().endswith(".png"):
            shutil.copyfile(os.path.join(src, name), to)
            continue
        with Image.open(os.path.join(src, name)) as picture:
            info = PngImagePlugin.PngInfo()
            for key, value in picture.text.items():
                info.add_text(key, value)
            rgb = picture.convert("RGBA" if picture.mode in ("RGBA", "LA") else "RGB")
            rgb.resize((picture.width * factor, picture.height * factor), Image.BICUBIC).save(to, pnginfo=info)


if __name__ == "__main__":
    main()
