// folivane-tool: a measurement and debugging program for developers.
#include <fmt/format.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <span>
#include <string_view>

#include "folivane_lib/image_decoders.hpp"
#include "open_document.hpp"
#include "synopsis_options.hpp"
#include "verbs.hpp"

namespace {

// One row per verb: its name, its synopsis and what it does. The overall
// usage lists every row; "VERB --help" prints its own.
struct Verb {
    // main compares this with the first argument whole and case-sensitively, and the first
    // matching row wins, so a name has to be unique in VERBS. It must not be one of the words
    // is_help accepts either: main turns those into a help request before it searches the table.
    std::string_view name;
    // Called with the arguments after the verb's name, the name itself left out, and only once
    // main has found neither a request for help nor an option to refuse. Its return value becomes
    // the exit status as long as standard output could be written. main calls the pointer without
    // testing it, so each row needs a function.
    int (*run)(std::span<char*> args);
    // Read twice: print_verb shows it, and main hands it to synopsis_options to learn which
    // options the verb takes. An option added to a verb's own parsing therefore has to be written
    // here as well, or main refuses it before the verb starts. Several lines are separated by a
    // newline character.
    std::string_view synopsis;
    // Only printed, never parsed, so its wording can change without changing what a verb accepts.
    // Its lines are broken by hand with newline characters; print_indented puts the indent before
    // each of them, so the text needs no leading spaces of its own.
    std::string_view summary;
};

// Refuses anything after the verb's name, so that a mistyped command line does not pass for a
// successful one: "version now" arrives with args[0] = "now", prints the error and ends with the
// usage status. Its synopsis row names no options, so main has already run its option check
// against an empty list when this is called.
int run_version(std::span<char*> args) {
    if (!args.empty()) {
        // Only the first surplus argument is named. The message and the usage line both go to
        // standard error, which leaves standard output empty for a script that reads the version
        // from it.
        fmt::print(stderr, "folivane-tool version: unexpected argument '{}'\nusage: folivane-tool version\n", args[0]);
        return folivane_tool::EXIT_USAGE_ERROR;
    }
    // The line may still be in stdio's buffer when 0 is returned. The flush in main after the verb
    // decides whether that 0 stands.
    fmt::print("folivane-tool {}\n", FOLIVANE_VERSION);
    return 0;
}

// The order of the rows is the order in which print_usage lists the verbs; it has no other effect
// while the names differ. A new verb needs its row here and a run function with the signature of
// Verb::run, and is then found, listed and given its --help without a change to main. The rows
// hold views of string literals, which live as long as the program, so nothing is copied or freed.
constexpr Verb VERBS[] = {
    {"version", &run_version, "version", "print the program version"},
    {"info", &folivane_tool::run_info, "info FILE [--password P]",
     "open a PDF and print its page count, version and repair flags as JSON"},
    {"walk", &folivane_tool::run_walk, "walk FILE [--password P]",
     "resolve every object, decode every stream, print counts as JSON"},
    {"interpret", &folivane_tool::run_interpret, "interpret FILE [--password P]",
     "run every page's content through the interpreter and print operator counts and times"},
    {"text", &folivane_tool::run_text, "text FILE [--password P] [--first A] [--last B] [--blocks]",
     "print the plain text of the pages, each followed by a form feed;\n"
     "with --blocks, one JSON line per text span with its block, position, size and font"},
    {"render", &folivane_tool::run_render,
     "render FILE --dpi N --out DIR [--first A] [--last B] [--threads N] [--png-level L] [--password P]",
     "render pages to DIR/page-N.png (made if missing; RGB, or grey where every pixel of the page is grey)\n"
     "and print counts and time as JSON;\n"
     "--png-level is zlib's level for the files, 0 to 9 (default 1, the fastest that compresses)"},
    {"rewrite", &folivane_tool::run_rewrite,
     "rewrite IN OUT [--object-streams] [--password P] [--threads N]\n"
     "        [--decrypt | --encrypt-r6 U O | --encrypt rc4-40|rc4-128|aes-128|aes-256 U O [--allow LIST]]\n"
     "rewrite IN OUT --incremental [--title T] [--password P]",
     "load into the writable model and save a full rewrite (with object streams when the input\n"
     "had them or --object-streams asks), or append an update section through the open document"},
    {"annots", &folivane_tool::run_annots, "annots FILE [--password P]",
     "the annotations of every page as the application lists them (get_annotations), as JSON"},
    {"images", &folivane_tool::run_images, "images FILE --out DIR [--password P]",
     "write the document's images into DIR, print their list as JSON"},
    {"page-images", &folivane_tool::run_page_images,
     "page-images FILE [--page N] [--password P]\n"
     "page-images FILE --page N (--move I --rect x0,y0,x1,y1 | --replace I --image FILE | --delete I) --out OUT",
     "the images page N (from 1) draws, directly or inside forms, one JSON line each (list_page_images:\n"
     "rectangles in the displayed page's space), or without --page every page's list, one line a page;\n"
     "or one edit of image I (from 0) saved to OUT,\n"
     "printing the image's index afterwards for a move or replacement"},
    {"insert-image", &folivane_tool::run_insert_image,
     "insert-image IN OUT --page N --rect x,y,w,h --image FILE [--opacity A]",
     "draw a PNG or JPEG on top of page N into the rectangle (lower-left corner and size, in the\n"
     "page's user space) and save OUT"},
    {"codec", &folivane_tool::run_codec,
     "codec jpx FILE --dump\n"
     "codec jpx FILE [--reduce N | --target WxH] [--strict] --pgx PREFIX\n"
     "codec jpx FILE [--reduce N | --target WxH] [--strict] [--palette] [--device] --u8 OUT.pam\n"
     "codec ccitt IN --k K --columns N [--rows R] [--byte-align] [--black-is-1] [--no-eob] --out OUT.pbm\n"
     "codec jbig2 STREAM [--globals G] --out PAGE.pbm",
     "one image codec outside any PDF: the structure of a JPEG 2000 file as JSON or its\n"
     "components decoded to PGX files (or, with --u8, the whole decode as 8-bit PAM samples), raw\n"
     "fax-coded bytes decoded to a PBM, or an embedded JBIG2 stream's page as a PBM"},
    {"blocks", &folivane_tool::run_blocks,
     "blocks FILE [--password P] [--json] [--text] [--raw] [--tagged] [--pages 1,4,9 | --first A --count N]\n"
     "       [--clip L,T,R,B] [--page N] [--learned on|off] [--stage N=0|1]... [--decision-labels LABELS.jsonl]",
     "the document's structured blocks in reading order"},
    {"learned-features", &folivane_tool::run_learned_features,
     "learned-features FILE [--password P] [--pages A-B] [--json]",
     "what the learned stages read on each page: body size, block feature records and vectors,\n"
     "page words and text lines with their line vectors, style records, line rows and caption rows;\n"
     "--json one line per record, doubles as hexadecimal floats"},
    {"learned-labels", &folivane_tool::run_learned_labels,
     "learned-labels TAGGED.pdf [--password P] [--gt NAME.json] OUT.jsonl",
     "the structure tree's answer for every page word the learned stages read: element, heading\n"
     "level, list item and level, table cell, caption, note, figure, furniture; one JSON line a word"},
    {"learned-dump", &folivane_tool::run_learned_dump,
     "learned-dump FILE --labels LABELS.jsonl --model line_classes|heading_lines|caption_lines|list_opens|list_item "
     "OUT\n"
     "             [--password P] [--document NAME] [--figures all|images]",
     "one line model's training table: OUT.npy, the vector the stage scores for every labelled text line\n"
     "(every labelled block for list_item; float64), and OUT.tsv, its document, page, BLOCK:LINE (BLOCK)\n"
     "key, label and weight"},
    {"tables", &folivane_tool::run_tables,
     "tables FILE [--password P] [--json] [--html] [--pages 1,4,9] [--xlsx OUT.xlsx]\n"
     "       [--learned on|off] [--stage N=0|1]... [--decision-labels LABELS.jsonl]",
     "the document's tables, one JSON line or HTML table each, or a text grid;\n"
     "--xlsx writes them as an Excel workbook, one worksheet per table"},
    {"docx", &folivane_tool::run_docx, "docx FILE OUT.docx [--password P]",
     "the first 1000 pages as a Word document (paragraphs with headings, ruled and column tables,\n"
     "the pages' images, a page break between pages), replacing OUT atomically; prints the pages,\n"
     "paragraphs, tables, images and the images that could not be embedded, as one JSON line"},
    {"xlsx", &folivane_tool::run_xlsx, "xlsx FILE OUT.xlsx [--password P]",
     "the tables found in the text of the first 500 pages as an Excel workbook (one worksheet a table,\n"
     "numbers as numbers, the document's creation date), replacing OUT atomically; prints the sheets\n"
     "with their rows and columns, the pages converted and the pages left out, as one JSON line"},
    {"pptx", &folivane_tool::run_pptx, "pptx FILE OUT.pptx [--password P]",
     "the document as a 4:3 presentation of at most 500 pages, one slide a page (each text block a\n"
     "text box where it stood, each image a picture), replacing OUT atomically; prints the slides,\n"
     "text boxes, images, the images that could not be embedded and the slowest page, as one JSON line"},
    {"markdown", &folivane_tool::run_markdown,
     "markdown FILE [-o OUT.md] [--password P] [--headers] [--footers] [--no-page-notes] [--no-code]\n"
     "         [--tables auto|pipe|html] [--pages 1,4,9] [--tagged] [--images-dir DIR | --embed-images]\n"
     "         [--learned on|off] [--stage N=0|1]... [--decision-labels LABELS.jsonl]",
     "the document as Markdown, to standard output or replacing OUT.md atomically;\n"
     "the page notes count pages from 0 (\"<!-- page 1 -->\" stands before the second page),\n"
     "figure file names from 1 (\"figure-0001-01.png\" is the first figure of the first page);\n"
     "--images-dir writes each figure's PNG into DIR and links it, --embed-images links it as a data URI"},
    {"struct", &folivane_tool::run_struct, "struct FILE [--password P]",
     "the structure tree as the reader parses it: types, pages, marked-content identifiers, spans"},
    {"invoice", &folivane_tool::run_invoice, "invoice FILE [--password P] [--json] [--dump-xml OUT]",
     "the embedded e-invoice: the name it was found under (factur-x.xml, ZUGFeRD-invoice.xml,\n"
     "zugferd-invoice.xml, xrechnung.xml, asked in that order) and the invoice record read from it;\n"
     "--dump-xml writes the embedded XML as found"},
    {"pdfa", &folivane_tool::run_pdfa, "pdfa FILE --level L [--password P] [--trace | --json]",
     "the PDF/A report at level L (1a, 1b, 2a, 2b, 2u, 3a, 3b, 3u, 4, 4f, 4e): one line per issue,\n"
     "tab-separated clause, severity, location (\"-\" for none) and message, then \"compliant: yes\" or \"no\";\n"
     "--trace writes each step of the run with the time it took to standard error;\n"
     "--json writes the report as the application's answer, one JSON line"},
    {"pdfa-convert", &folivane_tool::run_pdfa_convert,
     "pdfa-convert IN OUT --level L [--password P] [--steps-csv FILE] [--time T]",
     "convert IN to PDF/A at level L (1a, 1b, 2a, 2b, 2u, 3a, 3b, 3u) into OUT, print the report as one JSON\n"
     "line; --steps-csv writes each step's milliseconds; --time dates the output at T (seconds since 1970)\n"
     "instead of now; OUT is validated at L, and a copy that does not conform is kept but exits 3 with its\n"
     "first error on standard error; an encrypted IN opens with --password and its copy is not encrypted"},
    {"pdfa-fonts", &folivane_tool::run_pdfa_fonts, "pdfa-fonts FILE [--password P] [--programs DIR]",
     "every font dictionary as the PDF/A font steps read it, one JSON line each: ids, names, the\n"
     "embedded program (key, subtype, decoded size), encoding, ToUnicode, widths, flags, form use;\n"
     "--programs writes each program read to DIR/font-NNNN.bin (NNNN: the descriptor's object number)"},
    {"forms", &folivane_tool::run_forms, "forms FILE [--password P] [--both-sides]",
     "the AcroForm field model: names, kinds, values, options, flags, widgets with page and rectangle;\n"
     "--both-sides adds the object the writable model's lookup finds for each name"},
    {"forms-fill", &folivane_tool::run_forms_fill,
     "forms-fill IN.pdf --out OUT.pdf [--password P] [--recalculate] NAME=VALUE ...",
     "write field values and their appearances, save to OUT: a text or option as given, NAME=+ / NAME=- for a\n"
     "check box, NAME=@STATE for a radio button, NAME=[a,b] for a multi-select list; --recalculate runs the\n"
     "form's calculation scripts once afterwards (a second line counts them)"},
    {"xfa-packets", &folivane_tool::run_xfa_packets, "xfa-packets FILE [--password P] [--dump DIR] [--json]",
     "the XFA packets of the document: each one's name and length in bytes, and whether they\n"
     "came from one XDP text (full_xml); --dump writes each as DIR/<n>-<name>.xml, n from 1"},
    {"xfa-data", &folivane_tool::run_xfa_data,
     "xfa-data FILE [--password P] [--som EXPR] [--set PATH=VALUE ... --out OUT.pdf]",
     "the data DOM of the XFA datasets packet as indented XML; --som prints the nodes the\n"
     "expression reaches from the data root (\"ID: \" before each); --set gives the existing value\n"
     "at PATH (name[index] steps below the data root, index from 0) a new text, patching the\n"
     "packet in place (rewritten from the data DOM when it cannot be patched), and saves to OUT"},
    {"xfa-template", &folivane_tool::run_xfa_template, "xfa-template FILE.pdf|TEMPLATE.xdp [--json]",
     "how the template readers read each element the merger visits (subforms, areas, exclusion\n"
     "groups, fields, draws, page sets and areas): kind, name, layout and occur of containers,\n"
     "bind, breaks, keep, widget kind, access, caption, items and scripts (language, activity, ref)"},
    {"xfa-merge", &folivane_tool::run_xfa_merge, "xfa-merge FILE.pdf|FORM.xdp [--password P] [--json]",
     "the template merged with the data: every node of the form tree with its kind, name, value,\n"
     "presence, occur, the data node it is bound to (name[index] steps from the data root),\n"
     "widget kind and children, as indented text or JSON"},
    {"xfa-som", &folivane_tool::run_xfa_som, "xfa-som FILE.pdf|FORM.xdp [--password P] [--from NAME] PATH",
     "a SOM path resolved over the merged form as FormCalc resolves it, from the first node named\n"
     "NAME (default the root): one line per matched node with its id, kind, name (JSON), its\n"
     "somExpression and the addressed property's value (a number, a JSON text or null), tab-\n"
     "separated; status 1 when nothing matches or the path does not parse"},
    {"xfa-layout", &folivane_tool::run_xfa_layout,
     "xfa-layout FILE.pdf|FORM.xdp [--password P] [--json] [--profile] [--page N]",
     "the merged form laid out: per page, each node with its kind, name, box on the page\n"
     "(x, y, width, height in points) and what it draws (text lines, field value, image, shape)"},
    {"xfa-flatten", &folivane_tool::run_xfa_flatten,
     "xfa-flatten IN.pdf|IN.xdp OUT.pdf [--password P] [--scripts] [--trace]",
     "the XFA form laid out and drawn as ordinary page content into a static PDF without XFA;\n"
     "no form script runs unless --scripts is given (then in the XFA_JS_EXECUTION_MODE mode);\n"
     "--trace prints the outcome: pages, page-cap truncation, script counters, fonts, images"},
    {"xfa-scripts", &folivane_tool::run_xfa_scripts,
     "xfa-scripts FILE.pdf|FORM.xdp [--password P] [--mode strict|best_effort|sandboxed] [--json]\n"
     "            [--commit NAME=VALUE]",
     "the merged form's event scripts run once by the script driver (JavaScript only in the\n"
     "sandboxed mode): the run's counters, whether it rolled back, and every field's\n"
     "somExpression, value and presence afterwards. --commit fills NAME (SOM path or a unique\n"
     "name) as an interactive session does: the initialize/docReady episode, VALUE stored as\n"
     "given, the field's click/change episode with its calculate passes, each on a fresh\n"
     "sandboxed runtime; prints both episodes' outcomes, the merged script report and the fields\n"
     "whose value or presence changed"},
    {"xfa-fields", &folivane_tool::run_xfa_fields, "xfa-fields FILE.pdf [--password P] [--scripts] [--json]",
     "the fillable fields of the XFA form as a session lists them: name, SOM path, kind, value,\n"
     "options, page and rectangle (points from the top left) of the first widget and the flags,\n"
     "tab-separated, after the page count; --scripts runs the form's FormCalc scripts first"},
    {"xfa-fill", &folivane_tool::run_xfa_fill,
     "xfa-fill FILE.pdf [--password P] --set NAME=VALUE [--set ...] [--checkbox NAME=true|false]...\n"
     "         [--radio NAME=ON]... [--scripts] --out OUT.pdf",
     "fills XFA fields (display name or SOM path) through a session and saves to OUT with the values in the\n"
     "datasets and form packets; --scripts runs the form's scripts and commits each value with them; a\n"
     "refused value prints the reason, exits 1 and writes nothing"},
    {"xfa-fonts", &folivane_tool::run_xfa_fonts, "xfa-fonts FILE.pdf [--password P]",
     "the typefaces the XFA template's font elements name, each with where it was resolved (embedded,\n"
     "folder, fontconfig or built-in), the face's file or font program object id, its family and\n"
     "style, units per em, ascender, descender and the length of its widths table, tab-separated"},
    {"xfa-measure", &folivane_tool::run_xfa_measure,
     "xfa-measure [--family serif|sans|mono] [--size 10] [--width W [--indent I]] TEXT",
     "the XFA text measurer with its built-in widths: the text's width and height without\n"
     "wrapping, and with --width its greedy wrap, one line each: paragraph or wrapped, width, text"},
    {"formcalc", &folivane_tool::run_formcalc,
     "formcalc [--var NAME=VALUE ...] [--resolver FILE.json] [--tokens | --tree] FILE|-",
     "run a FormCalc script, built-ins included, and print its value: without a form (accessor\n"
     "paths act as variables), or with --resolver's JSON object of SOM paths, each a value or a\n"
     "list of values (one per node); each --var sets a text variable first; --tokens prints its\n"
     "tokens (\"LINE:COL KIND\" per line), --tree its syntax tree (one statement per line); a\n"
     "failing script prints its error, status 1"},
    {"js-eval", &folivane_tool::run_js_eval,
     "js-eval [--memory BYTES] [--budget-ms N] [--no-deadline] [--cancel-after-ms N] FILE|-",
     "run a JavaScript file in a fresh sandboxed engine and print its value or its failure (the\n"
     "budget is also the deadline unless --no-deadline; XFA_WASM_STATS adds the statistics line);\n"
     "status 1 for a script failure and when the engine became unavailable (too little --memory\n"
     "to start, say)"},
    {"acroform-calc", &folivane_tool::run_acroform_calc,
     "acroform-calc [--field NAME=VALUE ...] [--new-text T] SCRIPT|-",
     "run one AcroForm event script (a calculation or format script) in the sandboxed AcroForm\n"
     "runtime and print its result (\"text: T\", \"nothing\" or \"error: …\") and then the field\n"
     "values afterwards, NAME=VALUE sorted by name; status 1 for an error"},
    {"extract", &folivane_tool::run_extract,
     "extract FILE [--password P] (--text [--json] | --chars N [--json] | --images DIR [--page N])",
     "text blocks, positioned characters or images read from the writable model"},
    {"runs", &folivane_tool::run_runs, "runs FILE [--page N] [--password P]",
     "the text runs of the page content, one JSON line each: page, operation range, origin,\n"
     "width, font resource name, character codes and text"},
    {"format-run", &folivane_tool::run_format_run,
     "format-run IN.pdf --page N (--list | --op K [--size S] [--rgb r,g,b] --out OUT.pdf) [--password P]",
     "change the font size and/or fill colour of the text-showing operation K of page N, save to OUT;\n"
     "--list prints the index, operator and shown bytes (hexadecimal) of each text-showing operation"},
    {"scrub", &folivane_tool::run_scrub, "scrub IN OUT --search TEXT [--regex] [--ignore-case] [--password P]",
     "mask every match of the searched text where the document keeps text beside its pages:\n"
     "destinations and name trees, rich text, marked-content properties, scripts, the text\n"
     "strings of every dictionary, metadata packets (replaced whole); page content untouched.\n"
     "Refused when an embedded file holds the text; OUT written whole"},
    {"redact-search", &folivane_tool::run_redact_search,
     "redact-search IN OUT --search TEXT [--regex] [--ignore-case] [--pages 1-3,7] [--password P]",
     "redact every occurrence of the text on the listed pages (all by default): boxes over the\n"
     "glyphs, whole text operations that still show it removed (forms and appearances too),\n"
     "its copies beside the pages masked; refused when it would stay extractable. OUT written\n"
     "whole; the report printed as one JSON line (a box along a slanted baseline carries the\n"
     "angle its rectangle is turned by)"},
    {"redact-decode", &folivane_tool::run_redact_decode, "redact-decode FILE [--page N] [--password P]",
     "the page's content decoded strictly as redaction reads it (its forms checked too),\n"
     "or the refusal that names the page and the stream; without --page every page, each\n"
     "followed by a form feed"},
    {"redact-filter", &folivane_tool::run_redact_filter,
     "redact-filter IN OUT --area PAGE:x0,y0,x1,y1[@DEG] [--area ...] [--annotations] [--tounicode] [--password P]",
     "remove what is drawn under the areas (default user space) from the pages' content:\n"
     "glyphs whole (their advance kept, so the width of a removed word stays visible),\n"
     "path pieces, image pixels; proved by a second pass; with --annotations the annotations\n"
     "over the areas too (texts, field values, appearances); with --tounicode the page's fonts'\n"
     "ToUnicode maps keep only the codes its remaining content draws; OUT written whole. No box\n"
     "is painted; one JSON line per page with its counts"},
    {"redact-metrics", &folivane_tool::run_redact_metrics, "redact-metrics FILE [--page N] [--password P]",
     "the glyph widths redaction reads from the font dictionaries: per text-showing operation\n"
     "of the page content its font, how the font gives widths, its advance and, for composite\n"
     "fonts, each code's width (one JSON line each)"},
    {"ocr", &folivane_tool::run_ocr, "ocr IN OUT --lang CODE[+CODE...] [--pages N,M,...] [--password P]",
     "add an invisible OCR text layer to pages without text, save to OUT"},
    {"sign-bytes", &folivane_tool::run_sign_bytes, "sign-bytes --p12 ID.p12 --password-file F --in DATA --out SIG.der",
     "write a detached CMS signature (ETSI.CAdES.detached attributes) over the bytes of DATA,\n"
     "signed with the PKCS#12 identity whose password is the first line of F"},
    {"sign", &folivane_tool::run_sign,
     "sign IN.pdf --p12 ID.p12 --password-file F [--input-password-file G] [--reason R]\n"
     "     [--visible PAGE,x1,y1,x2,y2] [--repair] --out OUT.pdf",
     "sign a PDF by incremental update with the PKCS#12 identity (password: first line of F);\n"
     "an encrypted IN opens with the password on the first line of G and stays encrypted;\n"
     "invisible unless --visible places the widget box on PAGE (from 1); a damaged file is refused\n"
     "unless --repair signs its repaired copy (the whole rewrite, the signature appended to it)"},
    {"verify", &folivane_tool::run_verify, "verify FILE [--input-password-file G] [--trust CA.pem]...",
     "print the verify_signatures answer: each signature with its signer, time and verdict,\n"
     "each CA.pem trusted besides the system's and the user's anchors;\n"
     "an encrypted FILE opens with the password on the first line of G;\n"
     "status 0 when every signature is valid, 3 when there is none, 4 when one is not valid\n"
     "(usage-rights signatures count for neither)"},
    {"invoke", &folivane_tool::run_invoke,
     "invoke [--open FILE [--password P]]... [--save OUT | --save-unsigned OUT] [--keep-going] [--write-recovery]\n"
     "       [--whole-open] COMMAND JSON ...\n"
     "invoke --list",
     "run commands of the application core; --list shows them"},
};

// Continuation lines of a synopsis or summary, indented under the first.
void print_indented(std::FILE* out, std::string_view text, std::string_view indent) {
    // The offset of the first character not yet printed. It stands at the beginning of a line on
    // each pass through the loop.
    std::size_t start = 0;
    // The comparison includes equality so that a last line that is empty still counts: an empty
    // text prints one line holding only the indent. With "ab\ncd" (size 5) the passes print 0 to
    // 2, then 3 to 5, and start becomes 6, which ends the loop.
    while (start <= text.size()) {
        // For the last line find gives npos, the largest std::size_t, and the minimum turns that
        // into the end of the text. Without it the length below and the step to the next line
        // would be computed from npos.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        // substr accepts a position equal to the size and gives an empty view, but throws for one
        // beyond it; the loop's condition keeps start within that range. The newline found is left
        // out of the piece and written by the format string instead.
        fmt::print(out, "{}{}\n", indent, text.substr(start, end - start));
        // Steps over the newline. After the last line, where end is the size of the text, this
        // goes one past it, and that is what stops the loop.
        start = end + 1;
    }
}

// The one layout of a verb's entry, shared by the overall usage, the help of a single verb and the
// refusal of an option. The caller picks the stream: standard output when help was asked for,
// standard error when it accompanies an error.
void print_verb(std::FILE* out, const Verb& verb) {
    // Spaces that a synopsis carries at the start of its own continuation lines add to this
    // indent. The second line of the "rewrite" row begins with eight spaces, so it appears ten
    // columns in and reads as a continuation of the first form, while the "rewrite ...
    // --incremental" line has none and appears at two, as a form of its own.
    print_indented(out, verb.synopsis, "  ");
    // The deeper indent sets the description apart from the command lines above it, which start at
    // two columns.
    print_indented(out, verb.summary, "      ");
}

// Called with standard output when the user asked for help, and with standard error when the verb
// is missing or unknown, so that text nobody asked for does not end up in a file or pipe meant for
// results.
void print_usage(std::FILE* out) {
    // These are the statuses shared by the verbs. A verb with further ones explains them in its
    // own summary, as "verify" does for 3 and 4 and "pdfa-convert" for 3, because main passes a
    // verb's status on unchanged.
    fmt::print(out,
               "usage: folivane-tool VERB [ARGS]     (folivane-tool VERB --help: one verb)\n"
               "Results go to standard output; errors to standard error. Exit status: 0 success,\n"
               "1 the file or document could not be used, 2 a wrong command line.\n"
               "verbs:\n");
    // Walks the same table that main searches, so a verb that can be run is also listed.
    for (const Verb& verb : VERBS) print_verb(out, verb);
}

// The last word of a verb that ended by an exception. fmt throws when
// standard error cannot be written (a full disk under it), which inside the
// handler would abort the program; stdio only reports it.
void say_failure(std::string_view name, const char* what) {
    // A string_view need not end in a null character, so the name is printed with an explicit
    // length; "%.*s" takes that length as an int, hence the cast. The text in `what` is printed
    // with a plain "%s" and has to be null-terminated.
    std::fprintf(stderr, "folivane-tool %.*s: %s\n", static_cast<int>(name.size()), name.data(), what);
}

// Meant for the place where a verb's name stands: main applies it to the first argument and, after
// a help word, to the one that follows. The arguments of a verb go to asks_help instead, which is
// given the verb's options too. The bare word "help" counts here, so no verb can have that name.
bool is_help(std::string_view arg) { return arg == "--help" || arg == "-h" || arg == "help"; }

}  // namespace

// Sets up the libraries, takes the verb's name from the first argument and looks it up in VERBS.
// For the matching row it answers a request for help, then checks the options, then runs the verb,
// and last makes sure that the output was written before it returns the verb's status.
// "folivane-tool help info" turns name from "help" into "info" and prints that row without running
// it.
int main(int argc, char** argv) {
    // OpenSSL's default provider is all the verbs use (digests and AES for
    // encrypted documents, random bytes for new keys), through fetches and the
    // EVP_aes_* accessors. Its default set-up also reads the system
    // configuration file and builds the cipher name table and the error
    // texts, which took longer than opening a small encrypted document. The
    // digest name table stays: certificate path checks (verify) look the
    // digest of each certificate's signature up in it.
    OPENSSL_init_crypto(
        OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr);
    // These four calls come before the verb is even looked up, so whichever verb runs finds the
    // same set-up, and no thread that a verb starts can get ahead of them. A new call of this kind
    // belongs here rather than in a single verb.
    folivane_lib::install_image_decoders();
    folivane_lib::install_annotation_appearances();
    folivane_lib::install_xfa_flattener();
    folivane_lib::install_xfa_script_runtime();
    // Has to come before the two lines that follow it. Without a verb argv[1] is no argument, and
    // argc - 2 would be negative and turn into a huge length when converted to std::size_t.
    if (argc < 2) {
        print_usage(stderr);
        return folivane_tool::EXIT_USAGE_ERROR;
    }
    // A view of the argument itself, which stays in place for the whole run, so no copy is needed.
    // It is not const because a help word is replaced below by the verb it asks about.
    std::string_view name = argv[1];
    // With only a verb given, argc is 2 and the span is empty. With "info a.pdf" it holds the one
    // element "a.pdf". The elements stay plain char pointers because that is the type the run
    // functions take.
    const std::span<char*> rest(argv + 2, static_cast<std::size_t>(argc - 2));
    // "help VERB" is "VERB --help".
    const bool help_verb = is_help(name);
    // Handled before the search in the table, since help words have no row there and would
    // otherwise end as an unknown verb.
    if (help_verb) {
        // The test for an empty span comes first because rest[0] may only be read when there is an
        // element. "help", "help help" and "--help -h" all end here with the overall usage.
        if (rest.empty() || is_help(rest[0])) {
            print_usage(stdout);
            return 0;
        }
        // From here the name is looked up like any other, so "help nosuch" ends below as the
        // unknown verb 'nosuch'. rest still begins with the verb's name in this case; that has no
        // effect because help_verb makes the loop print the help and return before rest is read
        // again.
        name = rest[0];
    }
    // Once a row matches, each path through the body returns, be it help, a refusal, a finished
    // run or an exception. The code after the loop is therefore reached only when no name matched.
    for (const Verb& verb : VERBS) {
        // Names are compared in full, with no abbreviations: "xfa" finds none of the "xfa-" verbs,
        // and "pdfa" does not run "pdfa-convert".
        if (verb.name != name) continue;
        // Whatever escapes a verb (running out of memory above all) ends it
        // with a message and the status of an unusable document, not an
        // abort.
        try {
            // The synopsis is the one list of a verb's options: an option
            // it lacks, or a second value for a one-value option ("--out a
            // --out b" wrote only b), is refused before the verb runs.
            const auto options = folivane_tool::synopsis_options(verb.synopsis);
            // Asked before the options are checked, because no synopsis lists --help and the check
            // below would meet it as an option the verb lacks. For the "help VERB" form the left
            // side is already true, so asks_help is not called with a span that still starts with
            // the verb's name.
            if (help_verb || folivane_tool::asks_help(rest, options)) {
                // Help that was asked for is a result: it goes to standard output with status 0,
                // and the verb itself does not run.
                fmt::print("usage:\n");
                print_verb(stdout, verb);
                return 0;
            }
            // Covers only what can be told from the synopsis. The verb still parses its arguments
            // itself and makes its own checks: learned-labels, for one, counts its positional
            // arguments and reports a --gt without a file. When refusal holds a message, the verb
            // has not started, so no output file has been touched.
            if (const auto refusal = folivane_tool::option_refusal(rest, options)) {
                // The reason comes first and the verb's own entry after it, instead of the whole
                // usage with its many verbs, so the message stays in view.
                fmt::print(stderr, "folivane-tool {}: {}\n", name, *refusal);
                fmt::print(stderr, "usage:\n");
                print_verb(stderr, verb);
                return folivane_tool::EXIT_USAGE_ERROR;
            }
            // Kept in a variable instead of being returned at once, because the output has to be
            // flushed first and a failure there replaces this status.
            const int status = verb.run(rest);
            // Output is buffered: a full disk or a closed pipe shows only
            // when the buffer is written, and a truncated result must not
            // end with the status of a complete one.
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                // Copied before anything else is called, since printing the message may itself
                // change errno. It can be 0 here: when a write failed earlier, during the verb,
                // the flush may have nothing left to do and succeed, and only the stream's error
                // flag tells of it. The message then falls back to "write error"; on a full disk
                // it would normally carry the system's text for that error.
                const int error = errno;
                fmt::print(stderr, "folivane-tool {}: could not write the output: {}\n", name,
                           error != 0 ? std::strerror(error) : "write error");
                // Replaces whatever the verb returned, its special statuses included: a "verify"
                // that ended with 4 but could not print its answer exits with the status of an
                // unusable document.
                return folivane_tool::EXIT_DOCUMENT_ERROR;
            }
            // Passed on as it is, so that statuses beyond 0, 1 and 2 reach the shell.
            return status;
        } catch (const std::bad_alloc&) {
            // This handler has to stand before the one for std::exception, from which
            // std::bad_alloc derives; in the other order it would never be chosen. The fixed text
            // needs no memory and says more than the exception's own what().
            say_failure(name, "out of memory");
        } catch (const std::exception& e) {
            // The text what() returns belongs to the exception and may end with it, so it is
            // printed here, inside the handler, and not kept for later.
            say_failure(name, e.what());
        }
        // Reached only from the handlers, since the try block returns on each of its own paths.
        // Output the verb had buffered before the exception is still written when the program
        // exits, so it may be incomplete, and the status is what tells a script so.
        return folivane_tool::EXIT_DOCUMENT_ERROR;
    }
    // Shows the name that was looked up, which after a help word is the second argument and not
    // the first.
    fmt::print(stderr, "folivane-tool: unknown verb '{}'\n", name);
    print_usage(stderr);
    // The same status as for a refused option or a missing verb, so a script can tell a wrong
    // command line from a document that could not be used.
    return folivane_tool::EXIT_USAGE_ERROR;
}
