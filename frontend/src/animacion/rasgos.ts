// The animation features, a piece of its own loaded when first needed.
import { domAnimation } from "motion/react";

export default domAnimation;
