import { createElement, type ComponentType } from "react";
import { diferida } from "../marco/diferida";

const cargarConRasgos = () => import("./ConRasgos");

// A piece that animates with the motion library: fetched together with the library's features, and drawn
// inside them, so that it animates from its first frame. Like any `diferida` piece it can be fetched ahead
// with `traer`, and is drawn at once once it has arrived.
export function piezaAnimada<P extends object>(cargar: () => Promise<ComponentType<P>>) {
  return diferida(async () => {
    const [Componente, { ConRasgos }] = await Promise.all([cargar(), cargarConRasgos(), import("./rasgos")]);
    return { default: (props: P) => createElement(ConRasgos, null, createElement(Componente, props)) };
  });
}
