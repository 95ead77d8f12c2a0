// mutool run bench/redaction/redact_boxes.js IN OUT BOXES.json: one Redact
// annotation per box (BOXES.json: {"PAGE": [[x0, y0, x1, y1], ...]}, pages
// from 1, boxes as pdftotext -bbox gives them, from the top left), applied
// page by page, saved with garbage collection: the peer of search_speed.sh.
var doc = new Document(scriptArgs[0]);
var boxes = JSON.parse(read(scriptArgs[2]));
for (var key in boxes) {
    var page = doc.loadPage(parseInt(key, 10) - 1);
    var list = boxes[key];
    for (var i = 0; i < list.length; i++) {
        var annot = page.createAnnotation("Redact");
        annot.setRect(list[i]);
        annot.update();
    }
    page.applyRedactions();
}
doc.save(scriptArgs[1], "garbage");
