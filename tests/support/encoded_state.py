#!/usr/bin/env python3
"""Prints a plug-in state block around the XML text read from standard input, in the
framework's base-64 form ("<bytes>.<characters>"), as the LV2 wrapper and the Standalone's
settings file store it: the XML-in-bytes magic and length, the text, a final zero."""
import struct
import sys

text = sys.stdin.buffer.read()
block = struct.pack("<II", 0x21324356, len(text)) + text + bytes(1)
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = int.from_bytes(block, "little")
print(f"{len(block)}." + "".join(table[(bits >> (6 * i)) & 63] for i in range((len(block) * 8 + 5) // 6)))
