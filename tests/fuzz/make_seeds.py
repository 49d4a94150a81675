#!/usr/bin/env python3
"""Seed inputs for the fuzz targets, one folder per target: small archives
made here by the peer tools (those on PATH) and the public sample archives
beside the checkout, picked by extension. Made at test time in the build
folder; nothing of it belongs to the project."""

import argparse
import base64
import binascii
import bz2
import email.encoders
import email.mime.application
import email.mime.multipart
import email.mime.text
import os
import shutil
import struct
import subprocess
import tempfile
import zipfile
import zlib

SAMPLE_EXTENSIONS = {
    "zip": ["zip"], "arj": ["arj"], "arc": ["arc"], "zoo": ["zoo"], "lha": ["lzh", "lzs", "lha"],
    "compress": ["Z"], "cab": ["cab"], "quillet": ["alz"], "egg": ["egg", "alz"], "iso": ["iso"],
    "alz_lister": ["alz"], "zip_recovery_lister": ["zip"],
    "ace": ["ace"], "unace": ["ace"], "unrar": ["rar", "exe"],
}
MAX_SEED = 1 << 20


def sources(folder):
    os.makedirs(folder, exist_ok=True)
    files = {"text.txt": b"".join(b"line %d of the seed text\n" % i for i in range(400)),
             "small.txt": b"hello\n", "empty.txt": b"",
             "noise.bin": bytes((i * 7919 + (i >> 3)) & 0xFF for i in range(3000))}
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return sorted(files)


def peer(argv, cwd):
    if shutil.which(argv[0]) is None:
        return
    subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


def make_archives(src, names, out):
    """(target, file) pairs of archives made by peers."""
    made = []

    def add(target, name, argv, cwd=src):
        path = os.path.join(out, target, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        peer([a.replace("@", path) for a in argv], cwd)
        if os.path.exists(path):
            made.append((target, path))

    add("zip", "deflate.zip", ["zip", "-q", "@"] + names)
    add("zip", "store.zip", ["zip", "-q0", "@"] + names)
    add("zip", "crypt.zip", ["zip", "-q", "-P", "password", "@"] + names)
    for method in ("Deflate64", "BZip2", "PPMd"):
        add("zip", method.lower() + ".zip", ["7zz", "a", "-tzip", "-mm=" + method, "-bd", "@"] + names)
    for method in range(1, 5):
        add("arj", "m%d.arj" % method, ["arj", "a", "-y", "-m%d" % method, "@"] + names)
    add("arc", "seed.arc", ["arc", "a", "@"] + names)
    # Written to a pipe, each entry's CRC and sizes follow its data; cut
    # before the directory, the archive is read from its local headers.
    def add_streamed_cut(name, argv):
        if shutil.which(argv[0]) is None:
            return
        data = subprocess.run(argv, cwd=src, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False).stdout
        end = data.rfind(b"PK\x05\x06")
        if end < 0:
            return
        path = os.path.join(out, "zip", name)
        with open(path, "wb") as f:
            f.write(data[:struct.unpack_from("<I", data, end + 16)[0]])
        made.append(("zip", path))

    add_streamed_cut("streamed-cut.zip", ["zip", "-q", "-"] + names)
    for method in ("Deflate64", "BZip2"):
        add_streamed_cut("streamed-%s-cut.zip" % method.lower(), ["7zz", "a", "-tzip", "-mm=" + method, "-so", "x"] + names)
    add("tar", "seed.tar", ["bsdtar", "-cf", "@"] + names)
    add("tar", "ustar.tar", ["bsdtar", "--format=ustar", "-cf", "@"] + names)
    add("cab", "none.cab", ["gcab", "-c", "@"] + names)
    add("cab", "mszip.cab", ["gcab", "-cz", "@"] + names)
    add("iso", "joliet.iso", ["genisoimage", "-quiet", "-J", "-R", "-o", "@", "."])
    return made


def single_file_seeds(src, out):
    text = open(os.path.join(src, "text.txt"), "rb").read()
    os.makedirs(os.path.join(out, "gzip"), exist_ok=True)
    member = lambda data, level: gzip_member(data, level)
    with open(os.path.join(out, "gzip", "one.gz"), "wb") as f:
        f.write(member(text, 6))
    with open(os.path.join(out, "gzip", "two.gz"), "wb") as f:
        f.write(member(text, 9) + member(b"second", 1))
    if shutil.which("compress"):
        os.makedirs(os.path.join(out, "compress"), exist_ok=True)
        with open(os.path.join(out, "compress", "text.Z"), "wb") as f:
            subprocess.run(["compress", "-c", os.path.join(src, "text.txt")], stdout=f, check=False)
    if shutil.which("uuencode"):
        os.makedirs(os.path.join(out, "uue"), exist_ok=True)
        for name, flags in (("text.uue", []), ("text.b64", ["-m"])):
            with open(os.path.join(out, "uue", name), "wb") as f:
                subprocess.run(["uuencode"] + flags + [os.path.join(src, "text.txt"), "text.txt"],
                               stdout=f, check=False)
    # The ALZ stream decoder reads a block-sorting stream close to bzip2's.
    os.makedirs(os.path.join(out, "quillet"), exist_ok=True)
    for level in (1, 9):
        with open(os.path.join(out, "quillet", "bz%d" % level), "wb") as f:
            f.write(b"\x40\x10" + bz2.compress(text, level))
    empty_long_name_tar(os.path.join(out, "tar"))
    mail_seeds(text, os.path.join(out, "mime"))
    mail_seeds(text, os.path.join(out, "handler_texts"))
    with open(os.path.join(out, "handler_texts", "split.001"), "wb") as f:
        f.write(b"text.txt\x00" + b"%10d" % len(text) + b"/" + text[:500])
    # The LZH round trip: a byte for the method and read size, then the data.
    os.makedirs(os.path.join(out, "lzh_round_trip"), exist_ok=True)
    noise = open(os.path.join(src, "noise.bin"), "rb").read()
    for name, data in (("lh5-text", b"\xf0" + text), ("lh6-text", b"\x31" + text * 4),
                       ("lh5-mixed", b"\x80" + text[:2000] + noise + text[:2000]),
                       ("bh-text", b"\xa2" + text * 3)):
        with open(os.path.join(out, "lzh_round_trip", name), "wb") as f:
            f.write(data)
    # The PPMd round trip: two bytes of parameters, then the data.
    os.makedirs(os.path.join(out, "ppmd_round_trip"), exist_ok=True)
    for name, data in (("o6-text", b"\x04\x00" + text), ("o16-mixed", b"\x0e\x04" + text[:3000] + noise),
                       ("o3-cutoff", b"\x01\x04" + text * 8)):
        with open(os.path.join(out, "ppmd_round_trip", name), "wb") as f:
            f.write(data)
    # Enough varied data to fill a 1 MB model, for each restoration method.
    varied = bytes((i * 2654435761 >> 13) & 0xFF for i in range(150000)) + text * 20
    for restoration in range(2):
        with open(os.path.join(out, "ppmd_round_trip", "o16-full-%d" % restoration), "wb") as f:
            f.write(bytes([0x0E, restoration << 2]) + varied)
    # bzip2 streams of several blocks (100 KB ones) and of one.
    os.makedirs(os.path.join(out, "bzip2_blocks"), exist_ok=True)
    for level, data in ((1, text * 3 + noise), (9, text)):
        with open(os.path.join(out, "bzip2_blocks", "level%d" % level), "wb") as f:
            f.write(bz2.compress(data[:250000], level))
    os.makedirs(os.path.join(out, "inflate"), exist_ok=True)
    for level in (0, 1, 6, 9):
        packed = zlib.compressobj(level, zlib.DEFLATED, -15)
        data = packed.compress(text) + packed.flush()
        with open(os.path.join(out, "inflate", "level%d" % level), "wb") as f:
            f.write(bytes([level * 20]) + data)


def tar_header(name, size, kind):
    header = bytearray(512)
    header[0:len(name)] = name
    header[100:108] = b"0000644\0"
    header[124:136] = b"%011o\0" % size
    header[136:148] = b"00000000000\0"
    header[156:157] = kind
    header[257:265] = b"ustar  \0"
    header[148:156] = b" " * 8
    header[148:156] = b"%06o\0 " % sum(header)
    return bytes(header)


def empty_long_name_tar(folder):
    """A GNU long name of no bytes in front of a file: tar takes an empty
    name, 7zz the file's own."""
    os.makedirs(folder, exist_ok=True)
    data = (tar_header(b"././@LongLink", 0, b"L") + tar_header(b"b.txt", 3, b"0") + b"bb\n".ljust(512, b"\0")
            + b"\0" * 1024)
    with open(os.path.join(folder, "empty-long-name.tar"), "wb") as f:
        f.write(data)


def mail_seeds(text, folder):
    """A multipart message with every transfer encoding, and one with a
    uuencoded block inline in its body."""
    os.makedirs(folder, exist_ok=True)
    message = email.mime.multipart.MIMEMultipart()
    message["Subject"] = "=?utf-8?B?" + base64.b64encode("시드".encode()).decode() + "?= seed"
    message.attach(email.mime.text.MIMEText("plain text\n", "plain", "utf-8"))
    for encoder in (email.encoders.encode_base64, email.encoders.encode_quopri):
        part = email.mime.application.MIMEApplication(text[:600], _encoder=encoder)
        part.add_header("Content-Disposition", "attachment", filename="text.txt")
        message.attach(part)
    with open(os.path.join(folder, "multipart.eml"), "wb") as f:
        f.write(message.as_bytes())
    with open(os.path.join(folder, "inline-uu.eml"), "wb") as f:
        f.write(b"From: a@b\nSubject: uu\n\nbefore\n" + binascii_uu(text[:300], "text.txt") + b"after\n")


def binascii_uu(data, name):
    lines = [b"begin 644 " + name.encode() + b"\n"]
    lines += [binascii.b2a_uu(data[i:i + 45]) for i in range(0, len(data), 45)]
    return b"".join(lines) + b"`\nend\n"


def gzip_member(data, level):
    packer = zlib.compressobj(level, zlib.DEFLATED, -15)
    body = packer.compress(data) + packer.flush()
    return b"\x1f\x8b\x08\x00\0\0\0\0\0\x03" + body + struct.pack("<II", zlib.crc32(data), len(data))


# The zip_methods target: a decoder byte, the flags, three bytes of unpacked
# size, then the packed data of an entry.
DECODER_OF_METHOD = {1: 0, 2: 1, 3: 2, 4: 3, 5: 4, 6: 5, 8: 6, 9: 8, 12: 9, 98: 10}


def method_seeds(zips, out):
    folder = os.path.join(out, "zip_methods")
    os.makedirs(folder, exist_ok=True)
    count = 0
    for path in zips:
        try:
            archive = zipfile.ZipFile(path)
            raw = open(path, "rb").read()
        except (zipfile.BadZipFile, OSError, NotImplementedError):
            continue
        for info in archive.infolist():
            decoder = DECODER_OF_METHOD.get(info.compress_type)
            if decoder is None or info.flag_bits & 1 or info.file_size >= 1 << 24:
                continue
            at = info.header_offset
            if raw[at:at + 4] != b"PK\x03\x04":
                continue
            name_length, extra_length = struct.unpack("<HH", raw[at + 26:at + 30])
            start = at + 30 + name_length + extra_length
            packed = raw[start:start + info.compress_size]
            head = bytes([decoder | (0x80 if decoder == 6 else 0)]) + struct.pack("<H", info.flag_bits)
            head += struct.pack("<I", info.file_size)[:3]
            with open(os.path.join(folder, "m%d-%d" % (info.compress_type, count)), "wb") as f:
                f.write(head + packed)
            count += 1


def ace_entries(data):
    """(flags, method, size, packed) of the file entries of an ACE archive."""
    mark = data.find(b"**ACE**")
    if mark < 7:
        return
    position = mark - 7
    while position + 4 <= len(data):
        size = struct.unpack_from("<H", data, position + 2)[0]
        header = data[position + 4:position + 4 + size]
        if len(header) < 31 or header[0] not in (0, 1):
            return
        if header[0] == 0:
            position += 4 + size
            continue
        flags, packed_size, unpacked = struct.unpack_from("<HII", header, 1)
        start = position + 4 + size
        yield flags, header[23], unpacked, data[start:start + packed_size]
        position = start + packed_size


def ace_decoder_seeds(samples, out):
    """The packed streams of the compressed, unencrypted ACE entries, each led
    by the decoder target's method byte and 24-bit size."""
    folder = os.path.join(out, "ace_decoder")
    os.makedirs(folder, exist_ok=True)
    count = 0
    for target, path in samples:
        if target != "unace":
            continue
        for flags, method, size, packed in ace_entries(open(path, "rb").read()):
            if method not in (1, 2) or flags & 0x4000 or not packed or size >= 1 << 24:
                continue
            lead = bytes([(method - 1) | (2 if flags & 0x8000 else 0)]) + struct.pack("<I", size)[:3]
            with open(os.path.join(folder, "entry-%d" % count), "wb") as f:
                f.write(lead + packed)
            count += 1
def rar_entries(raw):
    """(version, dictionary bits, unpacked size, packed bytes) of the packed,
    unencrypted, unsplit files of a RAR 4 or RAR 5 archive, in order."""
    entries = []
    at = raw.find(b"Rar!\x1a\x07")
    if at < 0:
        return entries
    if raw[at + 6] == 1:
        def vint(pos):
            value, shift = 0, 0
            while pos < len(raw):
                byte = raw[pos]
                pos += 1
                value |= (byte & 0x7F) << shift
                shift += 7
                if not byte & 0x80:
                    break
            return value, pos
        pos = at + 8
        while pos + 4 < len(raw):
            size, body = vint(pos + 4)
            end = body + size
            kind, p = vint(body)
            flags, p = vint(p)
            extra = data = 0
            if flags & 1:
                extra, p = vint(p)
            if flags & 2:
                data, p = vint(p)
            if kind == 2:
                file_flags, p = vint(p)
                unpacked, p = vint(p)
                _, p = vint(p)
                p += 4 if file_flags & 2 else 0
                p += 4 if file_flags & 4 else 0
                info, p = vint(p)
                encrypted, record = False, end - extra
                while record < end:
                    length, q = vint(record)
                    encrypted |= vint(q)[0] == 1
                    record = q + max(length, 1)
                if info >> 7 & 7 and not encrypted and not flags & 0x18 and info & 0x3F == 0:
                    entries.append((50, info >> 10 & 0xF, unpacked, raw[end:end + data]))
            if kind in (4, 5) or end <= pos:
                break
            pos = end + data
    else:
        pos = at + 7
        while pos + 7 <= len(raw):
            kind, flags, size = raw[pos + 2], struct.unpack("<H", raw[pos + 3:pos + 5])[0], struct.unpack("<H", raw[pos + 5:pos + 7])[0]
            if size < 7:
                break
            add = 0
            if kind == 0x74:
                add, unpacked = struct.unpack("<II", raw[pos + 7:pos + 15])
                version, method = raw[pos + 24], raw[pos + 25]
                if method != 0x30 and version in (29, 36) and not flags & 7 and flags & 0xE0 != 0xE0:
                    entries.append((29, 0, unpacked, raw[pos + size:pos + size + add]))
            elif flags & 0x8000:
                add = struct.unpack("<I", raw[pos + 7:pos + 11])[0]
            if kind == 0x7B:
                break
            pos += size + add
    return entries


def rar_unpack_seeds(fixtures, out):
    """The packed streams of the sample RAR archives for the decoders' own
    target: a mode byte (RAR 5, solid), then size, length and data of up to
    three entries."""
    folder = os.path.join(out, "rar_unpack")
    os.makedirs(folder, exist_ok=True)
    root = os.path.join(fixtures, "rar") if fixtures else ""
    if not os.path.isdir(root):
        return
    count = 0
    for directory, _, files in os.walk(root):
        for name in sorted(files):
            with open(os.path.join(directory, name), "rb") as f:
                entries = rar_entries(f.read())
            for first in range(0, len(entries), 3):
                group = [e for e in entries[first:first + 3] if e[0] == entries[first][0]]
                version, bits = group[0][0], group[0][1]
                seed = bytes([(1 if version == 50 else 0) | 2 | (min(bits, 5) << 2)])
                for _, _, unpacked, packed in group:
                    if len(packed) >= 1 << 24:
                        break
                    seed += struct.pack("<I", unpacked & 0x3FFFFF)[:3] + struct.pack("<I", len(packed))[:3] + packed
                if len(seed) > MAX_SEED:
                    continue
                with open(os.path.join(folder, "%s-%d" % (name, count)), "wb") as f:
                    f.write(seed)
                count += 1


def copy_samples(fixtures, out):
    if not fixtures or not os.path.isdir(fixtures):
        return []
    copied = []
    for root, _, files in os.walk(fixtures):
        for name in files:
            extension = name.rsplit(".", 1)[-1] if "." in name else ""
            path = os.path.join(root, name)
            if os.path.getsize(path) > MAX_SEED:
                continue
            for target, extensions in SAMPLE_EXTENSIONS.items():
                if extension in extensions or extension.lower() in extensions:
                    destination = os.path.join(out, target)
                    os.makedirs(destination, exist_ok=True)
                    shutil.copyfile(path, os.path.join(destination, "sample-%d-%s" % (len(copied), name)))
                    copied.append((target, os.path.join(destination, "sample-%d-%s" % (len(copied), name))))
    return copied


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True)
    parser.add_argument("--fixtures", default="")
    args = parser.parse_args()
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    with tempfile.TemporaryDirectory() as src:
        names = sources(src)
        made = make_archives(src, names, args.out)
        single_file_seeds(src, args.out)
    samples = copy_samples(args.fixtures, args.out)
    rar_unpack_seeds(args.fixtures, args.out)
    method_seeds([path for target, path in made + samples if target == "zip"], args.out)
    ace_decoder_seeds(samples, args.out)
    recovery = os.path.join(args.out, "zip_recovery_lister")
    os.makedirs(recovery, exist_ok=True)
    for target, path in made:
        if target == "zip":
            shutil.copyfile(path, os.path.join(recovery, os.path.basename(path)))
    for target in sorted(os.listdir(args.out)):
        print("%-12s %d seeds" % (target, len(os.listdir(os.path.join(args.out, target)))))


if __name__ == "__main__":
    main()
