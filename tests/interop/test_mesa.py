"""The ratios of created M8 and M32 files as a renderer uses them: each stored
ratio uploaded as one mip level with glTexImage2D to Mesa's OpenGL (llvmpipe,
no display needed), drawn with the default mipmapping filter, at full size
and at a distance. A chain that does not run down to 1 x 1, each level half
the one before rounded down, leaves the texture incomplete: OpenGL then
draws the surface black."""
import ctypes
import ctypes.util
import random
import struct
import unittest

from m8test import (ProgramTest, m32_bytes, m8_bytes, mip_chain, parse_m32, parse_m8, rle_row,
                    truecolour_tga_bytes)

EGL_PLATFORM_SURFACELESS_MESA = 0x31DD
EGL_NONE = 0x3038
EGL_OPENGL_API = 0x30A2
EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE = 0x3040, 0x0008, 0x3033

GL_TEXTURE_2D, GL_RGBA, GL_UNSIGNED_BYTE = 0x0DE1, 0x1908, 0x1401
GL_FRAMEBUFFER, GL_RENDERBUFFER, GL_COLOR_ATTACHMENT0, GL_RGBA8 = 0x8D40, 0x8D41, 0x8CE0, 0x8058
GL_FRAMEBUFFER_COMPLETE, GL_COLOR_BUFFER_BIT, GL_QUADS = 0x8CD5, 0x4000, 0x0007
GL_UNPACK_ALIGNMENT, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR = 0x0CF5, 0x2801, 0x2702
GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE = 0x2300, 0x2200, 0x1E01

TARGET = 64  # the framebuffer: 64 x 64 pixels


class Mesa:
    """An OpenGL context of Mesa without a display, drawing into a framebuffer."""

    def __init__(self):
        egl_name, gl_name = ctypes.util.find_library("EGL"), ctypes.util.find_library("GL")
        if not egl_name or not gl_name:
            raise unittest.SkipTest("libEGL or libGL is not installed")
        egl = ctypes.CDLL(egl_name)
        gl = ctypes.CDLL(gl_name)
        egl.eglGetProcAddress.restype = ctypes.c_void_p
        egl.eglGetProcAddress.argtypes = [ctypes.c_char_p]
        get_display = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p, ctypes.c_void_p)(
            egl.eglGetProcAddress(b"eglGetPlatformDisplayEXT") or 0) if egl.eglGetProcAddress(
            b"eglGetPlatformDisplayEXT") else None
        if get_display is None:
            raise unittest.SkipTest("EGL has no eglGetPlatformDisplayEXT")
        display = get_display(EGL_PLATFORM_SURFACELESS_MESA, None, None)
        egl.eglInitialize.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
        if not display or not egl.eglInitialize(display, None, None):
            raise unittest.SkipTest("Mesa's surfaceless EGL platform is not available")
        egl.eglBindAPI(EGL_OPENGL_API)
        attribs = (ctypes.c_int * 5)(EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE)
        config, count = ctypes.c_void_p(), ctypes.c_int()
        egl.eglChooseConfig.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int,
                                        ctypes.c_void_p]
        if not egl.eglChooseConfig(display, attribs, ctypes.byref(config), 1, ctypes.byref(count)) or not count.value:
            raise unittest.SkipTest("no EGL configuration for desktop OpenGL")
        egl.eglCreateContext.restype = ctypes.c_void_p
        egl.eglCreateContext.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
        context = egl.eglCreateContext(display, config, None, None)
        egl.eglMakeCurrent.argtypes = [ctypes.c_void_p] * 4
        if not context or not egl.eglMakeCurrent(display, None, None, context):
            raise unittest.SkipTest("no OpenGL context without a surface")
        self.egl, self.gl, self.display, self.context = egl, gl, display, context

        def proc(name, *argtypes, restype=None):
            return ctypes.CFUNCTYPE(restype, *argtypes)(egl.eglGetProcAddress(name))
        u = ctypes.c_uint
        self.gen_framebuffers = proc(b"glGenFramebuffers", ctypes.c_int, ctypes.POINTER(u))
        self.bind_framebuffer = proc(b"glBindFramebuffer", u, u)
        self.gen_renderbuffers = proc(b"glGenRenderbuffers", ctypes.c_int, ctypes.POINTER(u))
        self.bind_renderbuffer = proc(b"glBindRenderbuffer", u, u)
        self.renderbuffer_storage = proc(b"glRenderbufferStorage", u, u, ctypes.c_int, ctypes.c_int)
        self.framebuffer_renderbuffer = proc(b"glFramebufferRenderbuffer", u, u, u, u)
        self.check_framebuffer = proc(b"glCheckFramebufferStatus", u, restype=u)
        fbo, rbo = u(), u()
        self.gen_framebuffers(1, ctypes.byref(fbo))
        self.bind_framebuffer(GL_FRAMEBUFFER, fbo)
        self.gen_renderbuffers(1, ctypes.byref(rbo))
        self.bind_renderbuffer(GL_RENDERBUFFER, rbo)
        self.renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, TARGET, TARGET)
        self.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rbo)
        if self.check_framebuffer(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE:
            raise unittest.SkipTest("no framebuffer to draw into")
        for name, args in (("glTexImage2D", [u, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_int, u, u, ctypes.c_char_p]),
                           ("glReadPixels", [ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int, u, u,
                                             ctypes.c_void_p]),
                           ("glTexCoord2f", [ctypes.c_float] * 2), ("glVertex2f", [ctypes.c_float] * 2),
                           ("glClearColor", [ctypes.c_float] * 4), ("glColor4f", [ctypes.c_float] * 4)):
            getattr(gl, name).argtypes = args

    def draws(self, levels, size):
        """Uploads the levels (width, height, RGBA bytes) as mip levels 0, 1, ...
        of a new texture with the renderer's default filter, draws it on a
        square of size x size pixels, and gives the pixels drawn (RGBA)."""
        gl = self.gl
        texture = ctypes.c_uint()
        gl.glGenTextures(1, ctypes.byref(texture))
        gl.glBindTexture(GL_TEXTURE_2D, texture)
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1)
        for i, (w, h, rgba) in enumerate(levels):
            gl.glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba)
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR)  # OpenGL's default
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE)
        gl.glViewport(0, 0, size, size)
        gl.glClearColor(0.0, 0.0, 1.0, 1.0)  # blue where nothing is drawn
        gl.glClear(GL_COLOR_BUFFER_BIT)
        gl.glEnable(GL_TEXTURE_2D)
        gl.glColor4f(0.0, 0.0, 0.0, 1.0)  # what an untextured surface shows: the texture replaces it
        gl.glBegin(GL_QUADS)
        for s, t in ((0, 0), (1, 0), (1, 1), (0, 1)):
            gl.glTexCoord2f(s, t)
            gl.glVertex2f(2 * s - 1, 2 * t - 1)
        gl.glEnd()
        gl.glFinish()
        out = ctypes.create_string_buffer(size * size * 4)
        gl.glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, out)
        gl.glDeleteTextures(1, ctypes.byref(texture))
        if gl.glGetError() != 0:
            raise AssertionError("OpenGL reported an error")
        return out.raw


def bright(width, height, seed):
    """RGBA pixels every channel of which is 128 or more: nothing drawn from
    the texture is black, so black means a texture OpenGL would not use."""
    rnd = random.Random(seed)
    return bytes(v for _ in range(width * height) for v in (rnd.randrange(128, 256), rnd.randrange(128, 256),
                                                             rnd.randrange(128, 256), 255))


def pcx_bytes(width, height, pixels, palette):
    head = struct.pack("<BBBBhhhhhh48sBBhh58s", 10, 5, 1, 8, 0, 0, width - 1, height - 1, 72, 72,
                       bytes(48), 0, 1, width, 1, bytes(58))
    rows = b"".join(rle_row(pixels[y * width:(y + 1) * width]) for y in range(height))
    return head + rows + b"\x0c" + palette


def m8_levels_rgba(m8):
    pal = m8["palette"]
    return [(w, h, b"".join(pal[3 * i:3 * i + 3] + b"\xff" for i in px)) for w, h, px in m8["levels"]]


class MipChainsInOpenGL(ProgramTest):
    @classmethod
    def setUpClass(cls):
        cls.mesa = Mesa()

    def assertDrawnTextured(self, levels, what):
        for size in (TARGET, 8, 1):  # full size and at a distance
            drawn = self.mesa.draws(levels, size)
            pixels = [drawn[i:i + 4] for i in range(0, len(drawn), 4)]
            black = sum(1 for p in pixels if p[:3] == b"\0\0\0")
            self.assertEqual(black, 0, f"{what}: drawn untextured on {size} x {size} pixels")
            self.assertTrue(all(min(p[:3]) >= 120 for p in pixels), f"{what} on {size} x {size}")

    def test_incomplete_chain_is_drawn_black(self):
        # The check itself: a chain that stops at 2 x 1, as m8tool's used to.
        levels = [(w, h, bright(w, h, 1)) for w, h in ((64, 32), (32, 16), (16, 8), (8, 4), (4, 2), (2, 1))]
        drawn = self.mesa.draws(levels, 8)
        self.assertEqual(drawn[:4], b"\0\0\0\xff")
        # The same levels with the 1 x 1 level are drawn.
        self.assertDrawnTextured(levels + [(1, 1, bright(1, 1, 2))], "complete chain")

    def test_created_m8_files_are_drawn(self):
        palette = bytes(v for k in range(256) for v in (128 + k // 2, 255 - k // 2, 128 + (k * 7) % 128))
        rnd = random.Random(8)
        for w, h in ((64, 32), (256, 32), (2, 64), (20, 20), (320, 200), (250, 130), (64, 64)):
            for q in ((), ("-Q",)):
                with self.subTest(f"{w}x{h} {' '.join(q)}"):
                    px = bytes(rnd.randrange(256) for _ in range(w * h))
                    self.write("pic.pcx", pcx_bytes(w, h, px, palette))
                    status, out = self.run_tool(*q, "pic.pcx")
                    self.assertEqual(status, 0, out)
                    m8 = parse_m8(self.read("pic.m8"))
                    self.assertDrawnTextured(m8_levels_rgba(m8), f"{w}x{h} M8")

    def test_created_m32_files_are_drawn(self):
        for w, h in ((64, 32), (256, 32), (2, 64), (37, 19), (5, 3), (320, 200)):
            with self.subTest(f"{w}x{h}"):
                self.write("pic.tga", truecolour_tga_bytes(w, h, bright(w, h, w * h)))
                status, out = self.run_tool("-M32", "pic.tga")
                self.assertEqual(status, 0, out)
                m32 = parse_m32(self.read("pic.m32"))
                self.assertDrawnTextured(m32["levels"], f"{w}x{h} M32")

    def test_textures_kept_at_their_originals_size_are_drawn(self):
        # -K: pictures 4 times their originals' size made back at the originals' size.
        self.write("base/textures/a.m8", m8_bytes(mip_chain(64, 32)))
        self.write("base/models/b.m32", m32_bytes([(w, h, bright(w, h, 1)) for w, h in
                                                   ((32, 16), (16, 8), (8, 4), (4, 2), (2, 1), (1, 1))]))
        self.write("up/textures/a.tga", truecolour_tga_bytes(256, 128, bright(256, 128, 2)))
        self.write("up/models/b.tga", truecolour_tga_bytes(128, 64, bright(128, 64, 3)))
        status, out = self.run_tool("-K", "-S", "-Tbase", "-Omod", "up/*.tga")
        self.assertEqual(status, 0, out)
        m8 = parse_m8(self.read("mod/textures/a.m8"))
        self.assertEqual(m8["levels"][0][:2], (64, 32))
        self.assertDrawnTextured(m8_levels_rgba(m8), "M8 kept at 64x32")
        m32 = parse_m32(self.read("mod/models/b.m32"))
        self.assertEqual([lv[:2] for lv in m32["levels"]], [(32, 16), (16, 8), (8, 4), (4, 2), (2, 1), (1, 1)])
        self.assertDrawnTextured(m32["levels"], "M32 kept at 32x16")


if __name__ == "__main__":
    unittest.main()
