/* libyaml's test driver: documents parsed into events and printed one a
   line, loaded into a tree and dumped back through the emitter into a
   buffer; a malformed document's error and its position. */
#include <stdio.h>
#include <string.h>
#include "yaml.h"

/* Takes each document through libyaml twice, first as a stream of events printed one by one, then
   as loaded trees written back as YAML. The second pass sets up a new parser on the same text,
   since the first has consumed its input. The emitter's output gathers in a fixed buffer through
   write_out and is printed once the emitter has closed. */
static const char *const documents[] = {
  "name: da-zo\ncpus: [68000, 68020, 68030]\nfpu: ~\nflags: {fast: yes, small: no}\n",
  "- &anchor first\n- second: [a, b]\n- *anchor\n- |\n  literal\n  block\n- >\n  folded\n  text\n",
  "%YAML 1.1\n---\nkey: 'single ''quoted'''\nother: \"double\\tquoted \\u00e9\"\n...\n--- !tagged\n- 1\n- -2.5e3\n",
  "a: [1, 2\nb: c\n",
  "nested:\n  deeper:\n    deepest: [ {x: 1}, {y: [2, 3]} ]\n",
};

/* Indexed by event.type, so the order must match libyaml's event enumeration, starting with no
   event at 0. */
static const char *const names[] = {"none", "stream-start", "stream-end", "document-start", "document-end",
                                    "alias", "scalar", "sequence-start", "sequence-end", "mapping-start",
                                    "mapping-end"};

/* Appends to the string in data, finding the place by its terminator, so the buffer must start out
   as an empty string. The limit matches main's 4096 bytes and leaves one for the terminator; 0
   tells the emitter that the write failed. */
static int write_out(void *data, unsigned char *buffer, size_t size) {
  char *out = data;
  size_t have = strlen(out);
  if (have + size >= 4096) return 0;
  memcpy(out + have, buffer, size);
  out[have + size] = 0;
  return 1;
}

int main(void) {
  size_t i;
  printf("libyaml %s\n", yaml_get_version_string());
  for (i = 0; i < sizeof documents / sizeof documents[0]; ++i) {
    yaml_parser_t parser;
    yaml_event_t event;
    printf("document %u\n", (unsigned)i);
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, (const unsigned char *)documents[i], strlen(documents[i]));
    for (;;) {
      if (!yaml_parser_parse(&parser, &event)) {
        printf("  error: %s at line %u column %u\n", parser.problem ? parser.problem : "?",
               (unsigned)parser.problem_mark.line, (unsigned)parser.problem_mark.column);
        break;
      }
      printf("  %s", names[event.type]);
      if (event.type == YAML_SCALAR_EVENT)
        printf(" '%s' style %d%s%s", (const char *)event.data.scalar.value, (int)event.data.scalar.style,
               event.data.scalar.anchor ? " anchor " : "", event.data.scalar.anchor ? (const char *)event.data.scalar.anchor : "");
      if (event.type == YAML_ALIAS_EVENT) printf(" *%s", (const char *)event.data.alias.anchor);
      printf("\n");
      /* Read the type before yaml_event_delete, which clears the event. */
      int done = event.type == YAML_STREAM_END_EVENT;
      yaml_event_delete(&event);
      if (done) break;
    }
    yaml_parser_delete(&parser);

    /* Loaded and dumped back. */
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, (const unsigned char *)documents[i], strlen(documents[i]));
    yaml_document_t document;
    static char out[4096];
    /* The buffer is static and shared by all the documents, so each must reset it. */
    out[0] = 0;
    yaml_emitter_t emitter;
    yaml_emitter_initialize(&emitter);
    yaml_emitter_set_output(&emitter, write_out, out);
    yaml_emitter_set_width(&emitter, 40);
    yaml_emitter_open(&emitter);
    while (yaml_parser_load(&parser, &document)) {
      /* At the end of the stream the load still succeeds but gives a document without a root; that
         is the normal way out. */
      if (!yaml_document_get_root_node(&document)) {
        yaml_document_delete(&document);
        break;
      }
      /* The dump takes over the document and frees it, so no delete follows here. */
      if (!yaml_emitter_dump(&emitter, &document)) break;
    }
    yaml_emitter_close(&emitter);
    yaml_emitter_delete(&emitter);
    yaml_parser_delete(&parser);
    printf("dumped:\n%s", out);
  }
  return 0;
}
