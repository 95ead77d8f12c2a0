// The verbs of folivane-tool, one file each.
#pragma once

#include <span>
#include <string_view>

namespace folivane_tool {

// folivane-tool info FILE [--password P]
int run_info(std::span<char*> args);
// folivane-tool walk FILE [--password P]
int run_walk(std::span<char*> args);
// folivane-tool interpret FILE [--password P]
int run_interpret(std::span<char*> args);
// folivane-tool render FILE --dpi N --out DIR [--first A] [--last B] [--threads N] [--password P]
int run_render(std::span<char*> args);
// folivane-tool text FILE [--password P] [--first A] [--last B]
int run_text(std::span<char*> args);
// folivane-tool rewrite IN OUT [--object-streams] [--password P] [--threads N]
int run_rewrite(std::span<char*> args);
// folivane-tool invoke [--open FILE [--password P]]... [--save OUT | --save-unsigned OUT] [--keep-going] COMMAND JSON
// ...
int run_invoke(std::span<char*> args);
// folivane-tool annots FILE [--password P]
int run_annots(std::span<char*> args);
// folivane-tool images FILE --out DIR [--password P]
int run_images(std::span<char*> args);
// folivane-tool page-images FILE [--page N] [--password P] [--move I --rect x0,y0,x1,y1 | --replace I --image FILE |
// --delete I] [--out OUT]
int run_page_images(std::span<char*> args);
// folivane-tool insert-image IN OUT --page N --rect x,y,w,h --image FILE [--opacity A]
int run_insert_image(std::span<char*> args);
// folivane-tool codec CODEC ... (one sub-verb per codec)
int run_codec(std::span<char*> args);
// folivane-tool codec jpx FILE --dump
int run_codec_jpx(std::span<char*> args);
// folivane-tool extract FILE [--password P] (--text [--json] | --chars N [--json] | --images DIR [--page N])
int run_extract(std::span<char*> args);
// folivane-tool runs FILE [--page N] [--password P]
int run_runs(std::span<char*> args);
// folivane-tool format-run IN.pdf --page N (--list | --op K [--size S] [--rgb r,g,b] --out OUT.pdf)
int run_format_run(std::span<char*> args);
// folivane-tool redact-decode FILE [--page N] [--password P]
int run_redact_decode(std::span<char*> args);
// folivane-tool redact-metrics FILE [--page N] [--password P]
int run_redact_metrics(std::span<char*> args);
// folivane-tool redact-filter IN OUT --area PAGE:x0,y0,x1,y1 [...] [--annotations] [--tounicode] [--password P]
int run_redact_filter(std::span<char*> args);
// folivane-tool scrub IN OUT --search TEXT [--regex] [--ignore-case] [--password P]
int run_scrub(std::span<char*> args);
int run_redact_search(std::span<char*> args);
// folivane-tool ocr IN OUT --lang CODE[+CODE...] [--pages N,M,...] [--password P]
int run_ocr(std::span<char*> args);
// folivane-tool blocks FILE [--password P] [--json] [--text] [--raw] [--tagged] [--pages L | --first A --count N]
// [--clip L,T,R,B] [--page N]
int run_blocks(std::span<char*> args);
// folivane-tool learned-features FILE [--password P] [--pages A-B] [--json]
int run_learned_features(std::span<char*> args);
// folivane-tool learned-labels TAGGED.pdf [--password P] [--gt NAME.json] OUT.jsonl
int run_learned_labels(std::span<char*> args);
// folivane-tool learned-dump FILE --labels LABELS.jsonl --model NAME OUT
int run_learned_dump(std::span<char*> args);
// folivane-tool tables FILE [--password P] [--json] [--html] [--pages L] [--xlsx OUT.xlsx]
int run_tables(std::span<char*> args);
// folivane-tool invoice FILE [--password P] [--json] [--dump-xml OUT]
int run_invoice(std::span<char*> args);
// folivane-tool docx FILE OUT.docx [--password P]
int run_docx(std::span<char*> args);
// folivane-tool xlsx FILE OUT.xlsx [--password P]
int run_xlsx(std::span<char*> args);
// folivane-tool pptx FILE OUT.pptx [--password P]
int run_pptx(std::span<char*> args);
// folivane-tool forms FILE [--password P] [--both-sides]
int run_forms(std::span<char*> args);
// folivane-tool forms-fill IN.pdf --out OUT.pdf [--password P] [--recalculate] NAME=VALUE ...
int run_forms_fill(std::span<char*> args);
// folivane-tool struct FILE [--password P]
int run_struct(std::span<char*> args);
// folivane-tool pdfa FILE --level L [--password P]
int run_pdfa(std::span<char*> args);
int run_pdfa_convert(std::span<char*> args);
// folivane-tool pdfa-fonts FILE [--password P] [--programs DIR]
int run_pdfa_fonts(std::span<char*> args);
// folivane-tool xfa-packets FILE [--password P] [--dump DIR] [--json]
int run_xfa_packets(std::span<char*> args);
// folivane-tool xfa-data FILE [--password P] [--som EXPR] [--set PATH=VALUE ... --out OUT.pdf]
int run_xfa_data(std::span<char*> args);
// folivane-tool xfa-template FILE.pdf|TEMPLATE.xdp [--json]
int run_xfa_template(std::span<char*> args);
// folivane-tool xfa-merge FILE.pdf|FORM.xdp [--password P] [--json]
int run_xfa_merge(std::span<char*> args);
// folivane-tool xfa-som FILE.pdf|FORM.xdp [--password P] [--from NAME] PATH
int run_xfa_som(std::span<char*> args);
// folivane-tool xfa-layout FILE.pdf|FORM.xdp [--password P] [--json] [--profile] [--page N]
int run_xfa_layout(std::span<char*> args);
// folivane-tool xfa-flatten IN.pdf|IN.xdp OUT.pdf [--password P] [--scripts] [--trace]
int run_xfa_flatten(std::span<char*> args);
// folivane-tool xfa-scripts FILE.pdf|FORM.xdp [--password P] [--mode strict|best_effort|sandboxed] [--json]
int run_xfa_scripts(std::span<char*> args);
// folivane-tool xfa-fields FILE.pdf [--password P] [--scripts] [--json]
int run_xfa_fields(std::span<char*> args);
// folivane-tool xfa-fill FILE.pdf [--password P] --set NAME=VALUE [--set ...] [--checkbox NAME=true|false]
// [--radio NAME=ON] [--scripts] --out OUT.pdf
int run_xfa_fill(std::span<char*> args);
// folivane-tool xfa-fonts FILE.pdf [--password P]
int run_xfa_fonts(std::span<char*> args);
// folivane-tool xfa-measure --family serif|sans|mono --size 10 [--width W --indent I] TEXT
int run_xfa_measure(std::span<char*> args);

// folivane-tool sign-bytes --p12 ID.p12 --password-file F --in DATA --out SIG.der
int run_sign_bytes(std::span<char*> args);
// folivane-tool sign IN.pdf --p12 ID.p12 --password-file F [--input-password-file G] [--reason R]
//     [--visible PAGE,x1,y1,x2,y2] [--repair] --out OUT.pdf
int run_sign(std::span<char*> args);
// folivane-tool verify FILE [--input-password-file G] [--trust CA.pem]...
int run_verify(std::span<char*> args);
// folivane-tool formcalc [--var NAME=VALUE ...] [--tokens | --tree] FILE|-
int run_formcalc(std::span<char*> args);
int run_js_eval(std::span<char*> args);
// folivane-tool acroform-calc [--field NAME=VALUE ...] [--new-text T] SCRIPT|-
int run_acroform_calc(std::span<char*> args);

// folivane-tool markdown FILE [-o OUT.md] [--password P] [--headers] [--footers] [--no-page-notes] [--no-code]
//                        [--tables auto|pipe|html] [--pages L] [--images-dir DIR | --embed-images]
int run_markdown(std::span<char*> args);

}  // namespace folivane_tool
