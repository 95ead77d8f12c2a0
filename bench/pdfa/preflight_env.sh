# Sourced by the corpus scripts that also ask PDFBox Preflight (Debian's
# libpdfbox2-java, PDF/A-1b only): sets `classpath` to its jars and
# `preflight` to 1 when they and java are installed, else 0.
classpath=""
preflight=1
for jar in preflight pdfbox2 fontbox2 xmpbox commons-logging javax.activation jaxb-api; do
  [[ -f /usr/share/java/$jar.jar ]] || preflight=0
  classpath="${classpath:+$classpath:}/usr/share/java/$jar.jar"
done
command -v java >/dev/null || preflight=0
