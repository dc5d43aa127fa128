// Not drawn in this build yet.
export default function PanelPortapapeles() {
  return null;
}
