// mutool run bench/redaction/redact_pages.js IN OUT N: one 100 x 40 redaction
// box in the middle of each of the first N pages, applied page by page,
// saved with garbage collection: the peer of bench/redaction/driver_speed.sh.
var doc = new Document(scriptArgs[0]);
var n = Math.min(doc.countPages(), parseInt(scriptArgs[2], 10));
for (var i = 0; i < n; i++) {
    var page = doc.loadPage(i);
    var b = page.bound();
    var cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
    var annot = page.createAnnotation("Redact");
    annot.setRect([cx - 50, cy - 20, cx + 50, cy + 20]);
    annot.update();
    page.applyRedactions();
}
doc.save(scriptArgs[1], "garbage");
