# Run inside gdb (see scrub_speed.sh): counts the stream decodes of one run,
# per stream, through the writable model's two decoding entries. Both return
# their result by value, so the stream is the second argument register of
# get_plain_content (the first holds the result's place) and the third of
# decode_stream (after the result and the document).
import collections

import gdb

counts = collections.Counter()


class CountingBreakpoint(gdb.Breakpoint):
    def __init__(self, function, register):
        address = int(gdb.parse_and_eval("(long)&'%s'" % function))
        super().__init__("*0x%x" % address, internal=True)
        self.register = register

    def stop(self):
        counts[int(gdb.parse_and_eval(self.register))] += 1
        return False


CountingBreakpoint("folivane_objkit::object::Stream::get_plain_content() const", "$rsi")
CountingBreakpoint(
    "folivane_objkit::document::Document::decode_stream(folivane_objkit::object::Stream const&, "
    "std::optional<unsigned long>, bool) const",
    "$rdx",
)
gdb.execute("continue")
twice = sum(1 for n in counts.values() if n > 1)
print("decodes %d streams %d decoded-more-than-once %d" % (sum(counts.values()), len(counts), twice))
